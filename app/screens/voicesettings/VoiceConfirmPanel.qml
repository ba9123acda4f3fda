import QtQuick
import QtQuick.Controls
import Parvel.App

// A question or a note of the voice settings, shown through AdaptiveModal:
// bold title, body text and its buttons. `confirmed` follows the confirm button;
// without a cancel text it is a note with one button.
Item {
    id: panel
    property var modal: null
    property string title: ""
    property string message: ""
    property string confirmText: AppLocalizations.current.text("ok")
    property string cancelText: ""
    property bool destructive: false
    signal confirmed()

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 44

    Column {
        id: column
        x: 22; y: 22
        width: panel.width - 44
        spacing: 14
        Text {
            width: parent.width
            text: panel.title
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge - 2
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            text: panel.message
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                visible: panel.cancelText.length > 0
                flat: true
                text: panel.cancelText
                onClicked: if (panel.modal) panel.modal.finish(false)
            }
            Button {
                objectName: "voiceConfirmButton"
                highlighted: true
                text: panel.confirmText
                onClicked: {
                    panel.confirmed()
                    if (panel.modal) panel.modal.finish(true)
                }
            }
        }
    }
}
