import QtQuick
import QtQuick.Controls
import Parvel.App

// "Rename server": one field with the current name; Save or Enter confirms.
ThemedDialog {
    id: dialog
    property string profileId: ""
    signal renamed(string profileId, string name)
    function openFor(id, name) {
        profileId = id
        field.text = name
        open()
        field.forceActiveFocus()
    }
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
    title: AppLocalizations.current.text("serversRenameTitle")
    TextField {
        id: field
        width: dialog.availableWidth
        placeholderText: AppLocalizations.current.text("serversNameLabel")
        onAccepted: dialog.accept()
    }
    footer: DialogButtonBox {
        Button { text: AppLocalizations.current.text("cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { text: AppLocalizations.current.text("save"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: if (field.text.trim().length > 0) dialog.renamed(dialog.profileId, field.text.trim())
}
