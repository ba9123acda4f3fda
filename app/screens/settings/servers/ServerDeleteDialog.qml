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
        Button { objectName: "serverDeleteCancel"; text: AppLocalizations.current.text("cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        // Filled, in the error colour: it cannot be taken for Cancel.
        Button {
            objectName: "serverDeleteConfirm"
            text: AppLocalizations.current.text("delete")
            highlighted: true
            palette.highlight: ThemeProvider.theme.error
            palette.highlightedText: ThemeProvider.theme.onError
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: dialog.confirmed()
}
