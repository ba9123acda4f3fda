import QtQuick
import QtQuick.Controls
import Parvel.App

// "Pick a color": the 21 palette swatches; a tap picks one, "Cancel" closes.
ChatDialogFrame {
    id: picker
    property var swatches: []
    signal picked(real argb)

    title: t.pickAColor ?? ""
    maxWidth: 360
    readonly property var t: AppLocalizations.texts

    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: picker.swatches
            delegate: Rectangle {
                required property var modelData
                width: 40; height: 40; radius: 10
                color: modelData.hex
                border.width: 1
                border.color: ThemeProvider.theme.outlineVariant
                TapHandler { onTapped: { picker.picked(modelData.argb); picker.close() } }
                KeyTap { onActivated: { picker.picked(modelData.argb); picker.close() } }
            }
        }
    }
    actions: [ ChatButton { text: picker.t.cancel ?? ""; onClicked: picker.close() } ]
}
