import QtQuick
import QtQuick.Controls
import Parvel.App

// What the messages of a chat open: a file attachment's preview, a message's
// edit and delete dialogs, its memory events, a tool step, a picture and a
// generated video, and the ComfyUI details.
Item {
    id: sheets
    // The screen's model (a stand-in until the list hands in its own).
    property ChatScreenModel screenModel: ChatScreenModel {}

    function showTool(message) { toolDialog.made().show(message) }
    function showImage(address) { imageViewer.made().show(address) }
    function showMedia(path) { mediaViewer.made().show(path) }
    function showComfyDetails(info) { comfyDetails.made().show(info) }
    function showMemory(messageId, tint) { memoryDialog.made().show(messageId, tint) }
    function tapAttachment(messageId, attachmentId) { filePreview.tap(messageId, attachmentId) }
    function longPressAttachment(messageId, attachmentId) { filePreview.longPress(messageId, attachmentId) }
    function edit(messageId, content, isUser) { editDialog.made().edit(messageId, content, isUser) }
    function askDelete(messageId) { deleteDialog.made().ask(messageId) }

    FileAttachmentPreview {
        id: filePreview
        rows: sheets.screenModel.rows
        onPreviewRequested: previewSheet.made().open()
        onSnackRequested: function(text) { GlassToast.show("info", text) }
    }

    // The sheets below are made on first use, each by its file: every chat
    // screen has them and most chats open none, so neither they nor the types
    // they use are part of opening a chat.

    FileLoader {
        id: previewSheet
        active: false
        file: "screens/chat/FilePreviewSheet.qml"
        // Over the whole window, as a bottom sheet.
        initial: () => ({ parent: Overlay.overlay, preview: filePreview })
    }

    FileLoader {
        id: editDialog
        anchors.fill: parent
        active: false
        file: "screens/chat/MessageEditDialog.qml"
        initial: () => ({ participants: sheets.screenModel.groupParticipants })
        Binding { target: editDialog.item; property: "participants"; value: sheets.screenModel.groupParticipants; when: editDialog.item !== null }
        Connections {
            target: editDialog.item
            function onSaved(messageId, text, andRegenerate) { sheets.screenModel.editMessage(messageId, text, andRegenerate) }
        }
    }

    FileLoader {
        id: memoryDialog
        anchors.fill: parent
        active: false
        file: "screens/chat/MemoryEventsDialog.qml"
        initial: () => ({ chatProvider: sheets.screenModel.chatProvider })
        Binding { target: memoryDialog.item; property: "chatProvider"; value: sheets.screenModel.chatProvider; when: memoryDialog.item !== null }
    }

    FileLoader {
        id: toolDialog
        active: false
        file: "widgets/content/ToolTraceDialog.qml"
        initial: () => ({ parent: Overlay.overlay })
        Binding { target: toolDialog.item; property: "windowWidth"; value: toolDialog.item && toolDialog.item.parent ? toolDialog.item.parent.width : 600; when: toolDialog.item !== null }
        Binding { target: toolDialog.item; property: "windowHeight"; value: toolDialog.item && toolDialog.item.parent ? toolDialog.item.parent.height : 800; when: toolDialog.item !== null }
    }

    FileLoader {
        id: imageViewer
        anchors.fill: parent
        active: false
        file: "screens/chat/ImageViewerPage.qml"
    }

    FileLoader {
        id: mediaViewer
        anchors.fill: parent
        active: false
        file: "screens/chat/GeneratedMediaViewer.qml"
    }

    FileLoader {
        id: comfyDetails
        active: false
        file: "screens/chat/ComfyUiDetailsSheet.qml"
        initial: () => ({ parent: Overlay.overlay })
    }

    FileLoader {
        id: deleteDialog
        anchors.fill: parent
        active: false
        file: "screens/chat/MessageDeleteDialog.qml"
        Connections {
            target: deleteDialog.item
            function onConfirmed(messageId) { sheets.screenModel.deleteMessage(messageId) }
        }
    }
}
