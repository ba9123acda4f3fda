import QtQuick
import Parvel.App

// The request above its thread: chips and votes, title, description,
// attachments, submitter line and the official response.
Column {
    id: head
    property var request: ({})
    property var model: null
    property bool viewerIsAdmin: false
    readonly property var t: AppLocalizations.current
    signal deleteWanted()
    spacing: 10

    Item {
        width: parent.width
        height: chips.height
        Row {
            id: chips
            spacing: 6
            CommunityChip { text: head.request.statusLabel || ""; tint: head.request.statusColor || ThemeProvider.theme.primary }
            CommunityChip { text: head.request.categoryLabel || ""; tint: ThemeProvider.theme.secondary }
        }
        Rectangle {
            anchors.right: parent.right
            radius: 12
            height: chips.height
            width: voteRow.implicitWidth + 16
            color: head.model && head.model.voted ? ThemeProvider.theme.primaryContainer : ThemeProvider.theme.surfaceContainerHigh
            Row {
                id: voteRow
                anchors.centerIn: parent
                spacing: 4
                AppIcon { name: "thumb_up"; size: 14; color: head.model && head.model.voted ? ThemeProvider.theme.onPrimaryContainer : ThemeProvider.theme.onSurfaceVariant }
                Text { text: String(head.request.voteCount || 0); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.labelMedium; font.weight: Font.Bold }
            }
        }
    }
    Row {
        width: parent.width
        spacing: 8
        Text {
            width: parent.width - (deleteOwn.visible ? deleteOwn.width + 8 : 0)
            text: head.request.title || ""
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.headlineSmall
            font.weight: Font.Bold
        }
        AppIcon {
            id: deleteOwn
            visible: head.model !== null && head.model.mine && !head.viewerIsAdmin
            name: "delete"; size: 22; color: ThemeProvider.theme.error
            TapHandler { onTapped: head.deleteWanted() }
            KeyTap { onActivated: head.deleteWanted() }
            HoverHandler { id: deleteHover }
            ToolTipText { shown: deleteHover.hovered; text: head.t.text("deleteYourRequest") }
        }
    }
    Text {
        width: parent.width
        text: head.request.description || ""
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
    AttachmentDisplay {
        width: parent.width
        attachments: head.model ? head.model.attachments : []
        tileSize: 84
        viewerIsAdmin: head.viewerIsAdmin
    }
    Flow {
        width: parent.width
        spacing: 8
        AppIcon { name: "person"; size: 16; color: ThemeProvider.theme.onSurfaceVariant }
        Text { text: (head.request.submitterName || "").length > 0 ? head.request.submitterName : head.t.text("anonymous"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
        PlatformBadge { platformKey: head.request.platform || "" }
        Text { visible: head.viewerIsAdmin && (head.request.appVersion || "").trim().length > 0; text: "v" + (head.request.appVersion || "").trim(); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall }
        AppIcon { name: "schedule"; size: 16; color: ThemeProvider.theme.onSurfaceVariant }
        Text { text: head.model ? head.model.dateText : ""; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
    }
    Rectangle {
        objectName: "featureOfficialResponse"
        visible: (head.request.adminReply || "").length > 0
        width: parent.width
        height: visible ? replyColumn.implicitHeight + 24 : 0
        radius: 12
        color: ThemeProvider.theme.primaryContainer
        Column {
            id: replyColumn
            x: 12; y: 12
            width: parent.width - 24
            spacing: 6
            Row {
                spacing: 6
                AppIcon { name: "verified"; size: 18; color: ThemeProvider.theme.onPrimaryContainer }
                Text { text: head.t.text("officialResponse"); color: ThemeProvider.theme.onPrimaryContainer; font.pixelSize: ThemeProvider.theme.labelLarge; font.weight: Font.Bold }
            }
            Text { width: parent.width; wrapMode: Text.Wrap; text: head.request.adminReply || ""; color: ThemeProvider.theme.onPrimaryContainer; font.pixelSize: ThemeProvider.theme.bodyMedium }
        }
    }
}
