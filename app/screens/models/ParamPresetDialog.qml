import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// "Adjust params": the parameter form over a persona's own preset. Each edit
// takes effect at once (the model passes it on); closing needs no confirmation.
Popup {
    id: dialog
    property ParamPresetDialogModel model: null
    readonly property real margin: (parent ? parent.width : 0) >= 720 ? 48 : 16
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    visible: model !== null && model.isOpen
    width: Math.min(960, (parent ? parent.width : 960) - 2 * margin)
    height: Math.min(740, (parent ? parent.height : 740) - 48)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    onClosed: if (model) model.close()
    background: Rectangle { radius: 24; color: ThemeProvider.theme.surface }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: AppLocalizations.current.text("personaAdjustParams")
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            GlassCircleIconButton {
                icon: "close"
                // On the dialog's plain surface: the page's colours, not a picture's.
                onCanvas: true
                tooltip: AppLocalizations.current.text("close")
                onClicked: dialog.close()
            }
        }
        ModelParametersForm {
            Layout.fillWidth: true
            Layout.fillHeight: true
            form: dialog.model
        }
    }
}
