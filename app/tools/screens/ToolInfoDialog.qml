import QtQuick
import QtQuick.Controls
import Parvel.App

// The information of a section header: its title, its text and "OK".
ToolDialogFrame {
    id: info
    objectName: "toolInfoDialog"
    property string message: ""
    maxWidth: 420
    minWidth: 320
    function openWith(heading, text) {
        info.title = heading
        info.message = text
        info.open()
    }
    Text {
        width: info.bodyWidth
        wrapMode: Text.Wrap
        text: info.message
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
    buttons: Button {
        text: AppLocalizations.current.text("ok")
        onClicked: info.close()
    }
}
