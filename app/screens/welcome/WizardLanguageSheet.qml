import QtQuick
import QtQuick.Controls
import Parvel.App

// The wizard's language list; the current language is marked. Picking a row
// reports its code; closing otherwise changes nothing.
Popup {
    id: sheet
    property var languages: []
    property WizardTone tone: WizardTone {}
    signal chosen(string code)

    modal: true
    dim: true
    // The keys come here while it is open, so Escape closes it.
    focus: true
    padding: 18
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round((parent ? parent.height : 0) - height)
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 24
        color: ThemeProvider.theme.dark ? Qt.rgba(0.09, 0.10, 0.13, 1) : Qt.rgba(0.98, 0.98, 0.99, 1)
    }
    contentItem: Column {
        id: rows
        spacing: 4
        // Up and Down move from row to row; from the sheet itself Down takes the first.
        focus: true
        Keys.onUpPressed: KeyboardFocus.moveWithin(rows, -1)
        Keys.onDownPressed: KeyboardFocus.moveWithin(rows, 1)
        Rectangle { width: 40; height: 4; radius: 2; color: sheet.tone.border; anchors.horizontalCenter: parent.horizontalCenter }
        Text {
            text: AppLocalizations.texts.language ?? ""
            color: sheet.tone.text
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge + 2
            font.weight: Font.Bold
            bottomPadding: 8
            topPadding: 8
        }
        // By count: the rows stay the same items while the list is given again.
        Repeater {
            model: sheet.languages.length
            delegate: Rectangle {
                required property int index
                readonly property var modelData: sheet.languages[index] ?? ({})
                objectName: "wizardLanguageRow"
                width: sheet.availableWidth
                height: 44
                radius: 12
                color: rowHover.hovered ? sheet.tone.fill : "transparent"
                Text {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                    color: sheet.tone.text
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                    font.weight: modelData.current ? Font.DemiBold : Font.Normal
                }
                AppIcon {
                    visible: modelData.current
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 20
                    color: ThemeProvider.theme.primary
                }
                HoverHandler { id: rowHover; cursorShape: Qt.PointingHandCursor }
                // Its own press (see ProviderConnectSheet): the page under the sheet gets none.
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: { sheet.close(); sheet.chosen(modelData.code) }
                }
                KeyTap {
                    radius: 12
                    spread: 0
                    onActivated: { sheet.close(); sheet.chosen(modelData.code) }
                }
            }
        }
    }
}
