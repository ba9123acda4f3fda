import QtQuick
import Parvel.App

// A chat opened as a page of its own on a narrow window. The home screen pushes
// it by file, so the chat screen and all it uses load with the first chat opened.
ChatScreen {
    id: page
    property QtObject homeModel: null
    desktopShell: false
    canGoBack: true
    Component.onDestruction: if (page.homeModel) page.homeModel.chatPageClosed(page.conversationId)
}
