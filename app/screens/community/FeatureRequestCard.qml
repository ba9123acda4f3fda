import QtQuick
import Parvel.App

// One request of the board: vote button and count, status and category
// chips, title with its unread dot, description and the reply and comment marks.
GlassSettingsCard {
    id: card
    property var row: ({})
    property bool viewerIsAdmin: false
    readonly property var t: AppLocalizations.current
    signal opened()
    signal voteToggled()
    padding: 14
    implicitHeight: content.implicitHeight + 28

    TapHandler { onTapped: card.opened() }
    KeyTap { onActivated: card.opened() }

    Row {
        id: content
        width: parent.width
        spacing: 12
        Column {
            id: voteColumn
            width: 40
            spacing: 2
            Item {
                objectName: "featureCardVote"
                width: 40; height: 36
                AppIcon {
                    anchors.centerIn: parent
                    name: card.row.voted ? "thumb_up" : "thumb_up_off_alt"
                    size: 24
                    color: card.row.voted ? ThemeProvider.theme.primary : ThemeProvider.theme.outline
                    opacity: card.row.voteEnabled ? 1 : 0.45
                }
                TapHandler { enabled: card.row.voteEnabled === true; onTapped: card.voteToggled() }
                KeyTap { enabled: card.row.voteEnabled === true; onActivated: card.voteToggled() }
                HoverHandler { id: voteHover }
                ToolTipText { shown: voteHover.hovered; text: card.row.voted ? card.t.text("votedTooltip") : card.t.text("voteForThis") }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: String(card.row.voteCount !== undefined ? card.row.voteCount : 0)
                color: card.row.voted ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.Bold
            }
        }
        Column {
            width: parent.width - voteColumn.width - parent.spacing
            spacing: 6
            Row {
                spacing: 6
                CommunityChip { text: card.row.statusLabel || ""; tint: card.row.statusColor || ThemeProvider.theme.primary }
                CommunityChip { text: card.row.categoryLabel || ""; tint: ThemeProvider.theme.secondary }
                AppIcon { visible: card.row.mine === true; name: "person"; size: 16; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                PlatformBadge { visible: card.viewerIsAdmin; platformKey: card.row.platform || ""; compact: true; anchors.verticalCenter: parent.verticalCenter }
            }
            Row {
                width: parent.width
                spacing: 8
                Text {
                    width: Math.min(implicitWidth, parent.width - (dot.visible ? 18 : 0))
                    text: card.row.title || ""
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyLarge
                    font.weight: Font.Bold
                }
                UnreadDot { id: dot; visible: card.row.unread === true; diameter: 10; anchors.verticalCenter: parent.verticalCenter }
            }
            Text {
                width: parent.width
                text: card.row.description || ""
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Row {
                spacing: 14
                Row {
                    visible: card.row.hasReply === true
                    spacing: 4
                    AppIcon { name: "reply"; size: 14; color: ThemeProvider.theme.primary }
                    Text { text: card.t.text("adminReplied"); color: ThemeProvider.theme.primary; font.pixelSize: ThemeProvider.theme.labelSmall }
                }
                Row {
                    visible: (card.row.commentCount || 0) > 0
                    spacing: 4
                    AppIcon { name: "chat_bubble_outline"; size: 14; color: ThemeProvider.theme.onSurfaceVariant }
                    Text { text: card.t.format("commentsCount", { count: card.row.commentCount || 0 }); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall }
                }
            }
        }
    }
}
