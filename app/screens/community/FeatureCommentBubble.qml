import QtQuick
import Parvel.App

// One comment: avatar, name with its badges, time, the text (collapsed past
// 200 characters) and its attachments.
Row {
    id: bubble
    property var comment: ({})
    property bool viewerIsAdmin: false
    property bool expanded: false
    readonly property var t: AppLocalizations.current
    readonly property color roleColor: comment.role === FeatureRequestDetailModel.Admin ? ThemeProvider.theme.primary
                                      : comment.role === FeatureRequestDetailModel.Moderator ? AppPalette.materialGreen : ThemeProvider.theme.onSurface
    signal deleteWanted()
    signal manageWanted()
    spacing: 10

    Rectangle {
        width: 34; height: 34; radius: 17
        color: bubble.comment.role === FeatureRequestDetailModel.Admin ? ThemeProvider.theme.primary
             : bubble.comment.role === FeatureRequestDetailModel.Moderator ? AppPalette.materialGreen : ThemeProvider.theme.surfaceContainerHighest
        AppIcon {
            anchors.centerIn: parent
            name: bubble.comment.role === FeatureRequestDetailModel.Admin ? "admin_panel_settings" : bubble.comment.role === FeatureRequestDetailModel.Moderator ? "shield" : "person"
            size: 18
            color: bubble.comment.role === FeatureRequestDetailModel.User ? ThemeProvider.theme.onSurfaceVariant : "white"
        }
    }
    Column {
        width: bubble.width - 44
        spacing: 6
        Item {
            width: parent.width
            height: nameRow.height
            Flow {
                id: nameRow
                width: parent.width - timeText.width - 12 - (manage.visible ? 26 : 0)
                spacing: 6
                Text { text: (bubble.comment.authorName || "").length > 0 ? bubble.comment.authorName : bubble.t.text("anonymous"); color: bubble.roleColor; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.Bold }
                Repeater {
                    model: bubble.comment.badges || []
                    delegate: Rectangle {
                        required property string modelData
                        radius: 4
                        height: 18
                        width: badgeText.implicitWidth + 10
                        color: modelData === "ADMIN" ? ThemeProvider.theme.primary
                             : modelData === "MOD" ? AppPalette.materialGreen
                             : modelData === "EXP" ? AppPalette.slateGrey
                             : modelData === "YOU" ? ThemeProvider.theme.secondaryContainer : AppPalette.materialDeepOrange
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: modelData
                            color: modelData === "YOU" ? ThemeProvider.theme.onSecondaryContainer : "white"
                            font.pixelSize: ThemeProvider.theme.labelSmall - 2
                            font.weight: Font.Bold
                        }
                        HoverHandler { id: badgeHover }
                        ToolTipText { shown: badgeHover.hovered && modelData === "EXP"; text: bubble.t.text("adminExperiencedUserRole") }
                    }
                }
                PlatformBadge { visible: bubble.viewerIsAdmin; platformKey: bubble.comment.platform || ""; compact: true }
                Text { visible: bubble.viewerIsAdmin && (bubble.comment.appVersion || "").trim().length > 0; text: "v" + (bubble.comment.appVersion || "").trim(); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall }
            }
            AppIcon {
                id: manage
                visible: bubble.comment.canManage === true
                anchors.right: timeText.left; anchors.rightMargin: 8
                name: "manage_accounts"; size: 18; color: ThemeProvider.theme.onSurfaceVariant
                TapHandler { onTapped: bubble.manageWanted() }
                KeyTap { onActivated: bubble.manageWanted() }
                HoverHandler { id: manageHover }
                ToolTipText { shown: manageHover.hovered; text: bubble.t.text("adminManageUserTitle") }
            }
            Text { id: timeText; anchors.right: parent.right; text: bubble.comment.dateText || ""; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall }
        }
        Row {
            width: parent.width
            spacing: 6
            Rectangle {
                width: Math.min(parent.width - (del.visible ? 30 : 0), textColumn.implicitWidth + 24)
                height: textColumn.implicitHeight + 20
                radius: 12
                color: bubble.comment.role === FeatureRequestDetailModel.Admin
                       ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g, ThemeProvider.theme.primaryContainer.b, 0.5)
                       : ThemeProvider.theme.surfaceContainerHigh
                Column {
                    id: textColumn
                    x: 12; y: 10
                    width: Math.min(implicitWidth, parent.parent.width - 54)
                    Text {
                        width: Math.min(implicitWidth, bubble.width - 110)
                        wrapMode: Text.Wrap
                        text: bubble.expanded || !bubble.comment.long ? (bubble.comment.content || "") : (bubble.comment.collapsed || "")
                        color: ThemeProvider.theme.onSurface
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                    }
                    Text {
                        visible: bubble.comment.long === true
                        text: bubble.expanded ? bubble.t.text("showLess") : bubble.t.text("readMore")
                        color: ThemeProvider.theme.primary
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        font.weight: Font.DemiBold
                        TapHandler { onTapped: bubble.expanded = !bubble.expanded }
                        KeyTap { onActivated: bubble.expanded = !bubble.expanded }
                    }
                }
            }
            AppIcon {
                id: del
                visible: bubble.comment.canDelete === true
                anchors.verticalCenter: parent.verticalCenter
                name: "delete_outline"; size: 20; color: ThemeProvider.theme.error
                TapHandler { onTapped: bubble.deleteWanted() }
                KeyTap { onActivated: bubble.deleteWanted() }
                HoverHandler { id: delHover }
                ToolTipText { shown: delHover.hovered; text: bubble.t.text("deleteComment") }
            }
        }
        AttachmentDisplay { width: parent.width; attachments: bubble.comment.attachments || []; tileSize: 72; viewerIsAdmin: bubble.viewerIsAdmin }
    }
}
