import QtQuick
import QtQuick.Controls
import Parvel.App

// Deleting a prompt; a persona with memories offers to move or delete them.
// The steps themselves belong to the list model and finish without this dialog.
ThemedDialog {
    id: dialog
    property PersonaListModel listModel: null
    property string entryId: ""
    property string entryName: ""
    property int memoryCount: 0
    function ask(id, name, count) { entryId = id; entryName = name; memoryCount = count; open() }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 460)
    modal: true
    title: AppLocalizations.current.text("deleteSystemPromptTitle")
    Column {
        width: parent.width
        spacing: 12
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: AppLocalizations.current.format("deleteSystemPromptMessage", { name: dialog.entryName })
        }
        Label {
            visible: dialog.memoryCount > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: AppLocalizations.current.format("personaMemoriesAssignedHint", { count: dialog.memoryCount, name: dialog.entryName })
        }
    }
    footer: DialogButtonBox {
        Button { text: AppLocalizations.current.text("cancel"); onClicked: dialog.close() }
        Button {
            visible: dialog.memoryCount > 0
            text: AppLocalizations.current.text("moveMemories")
            onClicked: { dialog.close(); targetMenu.popup() }
        }
        Button {
            objectName: "confirmDeleteButton"
            highlighted: true
            palette.highlight: ThemeProvider.theme.error
            palette.highlightedText: ThemeProvider.theme.onError
            text: AppLocalizations.current.text(dialog.memoryCount > 0 ? "deletePersonaAndMemories" : "delete")
            onClicked: { dialog.listModel.deleteEntry(dialog.entryId, dialog.memoryCount > 0); dialog.close() }
        }
    }
    Menu {
        id: targetMenu
        parent: Overlay.overlay
        title: AppLocalizations.current.text("moveMemoriesTo")
        Repeater {
            model: dialog.listModel ? dialog.listModel.reassignTargets(dialog.entryId) : []
            delegate: MenuItem {
                required property var modelData
                text: modelData.name
                onTriggered: dialog.listModel.moveMemoriesAndDelete(dialog.entryId, modelData.id)
            }
        }
    }
}
