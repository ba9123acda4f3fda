import QtQuick
import QtQuick.Controls
import Parvel.App

// "Delete server?" with the caller's text; only "Delete" confirms.
ThemedDialog {
    id: dialog
    property string message: ""
    signal confirmed()
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
    title: AppLocalizations.current.text("serverDeleteTitle")
    Text {
        width: dialog.availableWidth
        text: dialog.message
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
    footer: DialogButtonBox {
        Button { text: AppLocalizations.current.text("cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { objectName: "serverDeleteConfirm"; text: AppLocalizations.current.text("delete"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: dialog.confirmed()
}
