import QtQuick
import QtQuick.Controls
import Parvel.App

// The home screen's dialogs: rename, delete, move to folder, bulk delete,
// delete folder and the folder dialog. Each is created once and opened with
// the ids it acts on; the work itself is the model's.
Item {
    id: dialogs
    property HomeScreenModel model: null
    readonly property var t: AppLocalizations.texts
    anchors.fill: parent

    function rename(id) {
        renameDialog.conversationId = id
        renameField.text = model.storedTitle(id)
        renameDialog.open()
        renameField.forceActiveFocus()
        renameField.selectAll()
    }
    function confirmDelete(id) { deleteDialog.conversationId = id; deleteDialog.open() }
    function move(ids) { moveDialog.ids = ids; moveDialog.open() }
    function confirmBulkDelete() { bulkDeleteDialog.open() }
    function createFolder() { folderDialog.moveIds = null; folderDialog.openFor("", "", "") }
    function editFolder(folderId, name, colorText) { folderDialog.moveIds = null; folderDialog.openFor(folderId, name, colorText) }
    function confirmDeleteFolder(folderId) { deleteFolderDialog.folderId = folderId; deleteFolderDialog.open() }

    ChatDialogFrame {
        id: renameDialog
        property string conversationId: ""
        title: dialogs.t.renameConversationTitle ?? "Rename Conversation"
        TextField {
            id: renameField
            width: parent.width
            placeholderText: dialogs.t.conversationTitleLabel ?? "Conversation Title"
            color: ThemeProvider.theme.onSurface
            onAccepted: saveButton.clicked()
        }
        actions: [
            ChatButton {
                id: saveButton
                kind: "filled"
                text: dialogs.t.save ?? "Save"
                onClicked: { dialogs.model.renameConversation(renameDialog.conversationId, renameField.text); renameDialog.close() }
            },
            ChatButton { text: dialogs.t.cancel ?? "Cancel"; onClicked: renameDialog.close() }
        ]
    }
    ChatDialogFrame {
        id: deleteDialog
        property string conversationId: ""
        title: dialogs.t.deleteConversationTitle ?? "Delete Conversation"
        HomeDialogText { text: dialogs.t.deleteConversationMessage ?? "" }
        actions: [
            ChatButton {
                kind: "filled"; danger: true
                text: dialogs.t.delete ?? "Delete"
                onClicked: { dialogs.model.deleteConversation(deleteDialog.conversationId); deleteDialog.close() }
            },
            ChatButton { text: dialogs.t.cancel ?? "Cancel"; onClicked: deleteDialog.close() }
        ]
    }
    ChatDialogFrame {
        id: bulkDeleteDialog
        title: dialogs.t.deleteConversationTitle ?? "Delete Conversation"
        HomeDialogText {
            text: AppLocalizations.current.format("deleteConversations", { count: dialogs.model ? dialogs.model.selectedCount : 0 })
        }
        actions: [
            ChatButton {
                kind: "filled"; danger: true
                text: dialogs.t.delete ?? "Delete"
                onClicked: { dialogs.model.deleteSelected(); bulkDeleteDialog.close() }
            },
            ChatButton { text: dialogs.t.cancel ?? "Cancel"; onClicked: bulkDeleteDialog.close() }
        ]
    }
    ChatDialogFrame {
        id: deleteFolderDialog
        property string folderId: ""
        title: dialogs.t.deleteFolderTitle ?? "Delete Folder"
        HomeDialogText { text: dialogs.t.deleteFolderMessage ?? "" }
        actions: [
            ChatButton {
                kind: "filled"; danger: true
                text: dialogs.t.delete ?? "Delete"
                onClicked: dialogs.model.deleteFolder(deleteFolderDialog.folderId)
            },
            ChatButton { text: dialogs.t.cancel ?? "Cancel"; onClicked: deleteFolderDialog.close() }
        ]
        // Closes only once the folder is gone; a failure leaves it open with the message.
        Connections {
            target: dialogs.model
            function onFolderDeleted(folderId) { if (folderId === deleteFolderDialog.folderId) deleteFolderDialog.close() }
        }
    }
    ChatDialogFrame {
        id: moveDialog
        property var ids: []
        title: dialogs.t.moveToFolderTitle ?? "Move to Folder"
        // True from the choice until the move is stored: the dialog closes then.
        property bool moving: false
        onAboutToShow: moving = false
        function moveTo(folderId) {
            if (moving) return
            moving = true
            if (moveDialog.ids === null) dialogs.model.moveSelectedToFolder(folderId)
            else dialogs.model.moveToFolder(moveDialog.ids, folderId)
        }
        Connections {
            target: dialogs.model
            function onMoveFinished() {
                if (!moveDialog.moving) return
                moveDialog.moving = false
                moveDialog.close()
            }
        }
        ScrollView {
            width: parent.width
            height: Math.min(moveColumn.implicitHeight, 360)
            enabled: !moveDialog.moving
            contentWidth: availableWidth
            Column {
                id: moveColumn
                width: parent.width
                HomeMoveEntry { width: parent.width; label: dialogs.t.noFolder ?? "No Folder"; icon: "folder_off"; onClicked: moveDialog.moveTo("") }
                Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant; opacity: 0.5 }
                Repeater {
                    model: dialogs.model ? dialogs.model.folders : null
                    delegate: HomeMoveEntry {
                        required property string folderId
                        required property string name
                        required property string fill
                        required property string imageUrl
                        required property bool darkIcon
                        width: moveColumn.width
                        label: name
                        badgeColor: fill
                        badgeImage: imageUrl
                        badgeDarkIcon: darkIcon
                        onClicked: moveDialog.moveTo(folderId)
                    }
                }
                Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant; opacity: 0.5 }
                HomeMoveEntry {
                    width: parent.width
                    label: dialogs.t.createNewFolder ?? "Create new folder"
                    icon: "create_new_folder"
                    accent: true
                    onClicked: {
                        const ids = moveDialog.ids === null ? dialogs.model.selectedIds : moveDialog.ids
                        moveDialog.close()
                        folderDialog.moveIds = ids
                        folderDialog.openFor("", "", "")
                    }
                }
            }
        }
    }
    FolderDialog {
        id: folderDialog
        property var moveIds: null
        onSaved: function(folderId, name, colorText) {
            if (folderId.length > 0) dialogs.model.editFolder(folderId, name, colorText)
            else if (moveIds !== null) dialogs.model.createFolderThenMove(moveIds, name, colorText)
            else dialogs.model.createFolder(name, colorText)
        }
    }
}
