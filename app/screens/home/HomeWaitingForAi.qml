import QtQuick
import QtQuick.Controls
import Parvel.App

// The first on-device download while no model is ready: its name, percentage
// and speed, or the failure with a retry.
Column {
    id: waitingView
    property var waiting: ({})
    property bool compact: false
    signal retryRequested()
    readonly property var t: AppLocalizations.texts
    readonly property bool failed: waiting.failed ?? false
    spacing: 10

    AppIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: waitingView.failed ? "error_outline" : "downloading"
        size: waitingView.compact ? 48 : 64
        color: waitingView.failed ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: waitingView.t.welcomeWizardAiDownloadingTitle ?? ""
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleMedium
        font.weight: Font.Bold
        color: ThemeProvider.theme.onSurface
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: waitingView.t.welcomeWizardAiDownloadingBody ?? ""
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Item {
        visible: waitingView.waiting.hasEntry ?? false
        width: parent.width
        height: nameText.implicitHeight
        Text {
            id: nameText
            anchors.left: parent.left
            anchors.right: statusText.left
            anchors.rightMargin: 8
            text: waitingView.waiting.name ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.onSurface
        }
        Text {
            id: statusText
            anchors.right: parent.right
            text: waitingView.waiting.statusText ?? ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: waitingView.failed ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
        }
    }
    LinearProgress {
        visible: waitingView.waiting.hasEntry ?? false
        width: parent.width
        height: 4
        indeterminate: waitingView.waiting.indeterminate ?? true
        value: waitingView.waiting.progress ?? 0
    }
    ChatButton {
        visible: waitingView.failed
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "filled"
        text: waitingView.t.retry ?? "Retry"
        onClicked: waitingView.retryRequested()
    }
}
