import QtQuick
import QtQuick.Controls
import Parvel.App

// One transcription job in the transcription screen: status, live progress,
// and its menu (copy, share, subtitles, delete). Tapping opens its chat.
GlassSettingsCard {
    id: card
    property var job: ({})
    signal openRequested()
    signal actionChosen(string action)

    Item {
        width: parent.width
        implicitHeight: column.implicitHeight + 20
        AppIcon {
            id: icon
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            size: 22
            name: card.job.status === "pending" ? "schedule" : card.job.status === "running" ? "hourglass_top"
                  : card.job.status === "complete" ? "check_circle" : "error"
            color: card.job.status === "pending" ? ThemeProvider.theme.onSurfaceVariant
                   : card.job.status === "running" ? ThemeProvider.theme.primary
                   : card.job.status === "complete" ? AppPalette.success : ThemeProvider.theme.error
        }
        Column {
            id: column
            anchors.left: icon.right
            anchors.right: menuButton.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: card.job.title ?? ""
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: card.job.statusLine ?? ""
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            LinearProgress {
                visible: card.job.status === "running"
                width: parent.width
                value: card.job.progress ?? 0
            }
        }
        ToolButton {
            id: menuButton
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "\u22EE"
            onClicked: jobMenu.popup()
        }
        TapHandler {
            enabled: card.job.canOpen === true
            onTapped: card.openRequested()
        }
        KeyTap {
            enabled: card.job.canOpen === true
            onActivated: card.openRequested()
        }
        Menu {
            id: jobMenu
            MenuItem { text: "Copy text"; onTriggered: card.actionChosen("copy") }
            MenuItem { text: "Share text"; onTriggered: card.actionChosen("share") }
            MenuItem {
                visible: card.job.hasSrt === true
                height: visible ? implicitHeight : 0
                text: "Export subtitles (SRT)"
                onTriggered: card.actionChosen("srt")
            }
            MenuItem { text: AppLocalizations.texts.delete; onTriggered: card.actionChosen("delete") }
        }
    }
}
