import QtQuick
import Parvel.App

// Shown when the list has nothing to show: an invitation to start a chat (or a
// group chat on the groups tab); while an on-device back-end has no ready model,
// the offer to download one or the first download's progress.
Item {
    id: empty
    property bool groups: false
    property bool compact: false
    // An on-device back-end without a ready model: offer the download instead.
    property bool downloadPrompt: false
    // A first download runs or failed: its progress instead.
    property bool downloadProgress: false
    property var waiting: ({})
    signal startRequested()
    signal downloadRequested()
    signal retryRequested()
    readonly property var t: AppLocalizations.texts
    implicitHeight: (downloadProgress ? waitingView.implicitHeight : column.implicitHeight) + 2 * (compact ? 32 : 48)

    // A first download's progress, made when one first runs.
    KeptLoader {
        id: waitingView
        visible: empty.downloadProgress
        wanted: visible
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        file: "screens/home/HomeWaitingForAi.qml"
        initial: () => ({ compact: empty.compact, waiting: empty.waiting })
        Binding { target: waitingView.item; property: "compact"; value: empty.compact; when: waitingView.item !== null }
        Binding { target: waitingView.item; property: "waiting"; value: empty.waiting; when: waitingView.item !== null }
        Connections {
            target: waitingView.item
            function onRetryRequested() { empty.retryRequested() }
        }
    }
    Column {
        id: column
        visible: !empty.downloadProgress
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 10
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: empty.downloadPrompt ? "download" : empty.groups ? "groups" : "chat_bubble_outline"
            size: empty.downloadPrompt ? (empty.compact ? 48 : 64) : (empty.compact ? 48 : 72)
            color: ThemeProvider.theme.onSurfaceVariant
            opacity: 0.7
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.downloadPrompt ? (empty.t.downloadOnDeviceModelTitle ?? "")
                : empty.groups ? (empty.t.noGroupChatsYet ?? "") : (empty.t.noConversationsTitle ?? "")
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleMedium
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.downloadPrompt ? (empty.t.downloadOnDeviceModelBody ?? "")
                : empty.groups ? (empty.t.noGroupChatsSubtitle ?? "") : (empty.t.noConversationsSubtitle ?? "")
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Item { width: 1; height: 6 }
        ChatButton {
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "filled"
            icon: empty.downloadPrompt ? "download" : "add"
            text: empty.downloadPrompt ? (empty.t.homeDownloadModel ?? "Download model")
                : empty.groups ? (empty.t.newGroupChat ?? "New Group Chat") : (empty.t.newChat ?? "New Chat")
            onClicked: empty.downloadPrompt ? empty.downloadRequested() : empty.startRequested()
        }
    }
}
