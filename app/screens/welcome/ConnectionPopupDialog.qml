import QtQuick
import Parvel.App

// "Choose a provider" or "Connection failed": a centred message, "Later" and
// "Go to Settings". The message is shown as plain text, never as markup.
ChatDialogFrame {
    id: popup
    property alias message: messageText.text
    property string messageObjectName: ""
    signal goToSettings()
    readonly property var t: AppLocalizations.texts

    HomeDialogText { id: messageText; objectName: popup.messageObjectName; horizontalAlignment: Text.AlignHCenter }
    actions: [
        ChatButton { kind: "filled"; text: popup.t.connectionPopupGoToSettings ?? ""; onClicked: { popup.close(); popup.goToSettings() } },
        ChatButton { text: popup.t.connectionPopupDismiss ?? ""; onClicked: popup.close() }
    ]
}
