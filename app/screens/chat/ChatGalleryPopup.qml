import QtQuick
import QtQuick.Controls
import Parvel.App

// The open chat's pictures over the whole window; "Show in chat" closes it
// and asks the chat to bring the message into view.
Popup {
    id: galleryPage
    property QtObject chatProvider: null
    signal showMessage(string messageId)
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: ThemeProvider.theme.surface }
    Loader {
        anchors.fill: parent
        active: galleryPage.opened
        sourceComponent: GeneratedImagesLibraryScreen {
            chatProvider: galleryPage.chatProvider
            conversationId: galleryPage.chatProvider ? galleryPage.chatProvider.currentConversationId : ""
            openedFromChat: true
            onBack: galleryPage.close()
            onShowMessage: function(messageId) {
                galleryPage.close()
                galleryPage.showMessage(messageId)
            }
        }
    }
}
