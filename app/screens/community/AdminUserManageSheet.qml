import QtQuick
import QtQuick.Controls
import Parvel.App

// The admins' sheet for one community user: the id to copy and the two role
// switches, which always show what is stored.
CommunitySheet {
    id: sheet
    property string displayName: ""
    readonly property var t: AppLocalizations.current
    function show(name, userId) {
        displayName = name
        manage.userId = userId
        open()
        manage.load()
    }
    modal: true
    parent: Overlay.overlay
    width: Math.min(520, parent ? parent.width : 520)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 20

    AdminUserManageModel {
        id: manage
        objectName: "adminUserManageModel"
        onMessage: function(text, tone) { GlassToast.show(tone === "error" ? "error" : "check_circle", text) }
    }

    Column {
        width: sheet.availableWidth
        spacing: 10
        Text { text: sheet.t.text("adminManageUserTitle"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleLarge; font.weight: Font.Bold }
        Text { text: sheet.displayName.length > 0 ? sheet.displayName : sheet.t.text("anonymous"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
        Row {
            width: parent.width
            spacing: 8
            TextEdit { width: parent.width - 40; readOnly: true; selectByMouse: true; text: manage.userId; font.family: "monospace"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodySmall; wrapMode: TextEdit.WrapAnywhere }
            AppIcon {
                name: "content_copy"; size: 20; color: ThemeProvider.theme.onSurfaceVariant
                TapHandler { onTapped: { manage.copyUserId(); GlassToast.show("content_copy", sheet.t.text("copiedToClipboard")) } }
                KeyTap { onActivated: { manage.copyUserId(); GlassToast.show("content_copy", sheet.t.text("copiedToClipboard")) } }
            }
        }
        Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant }
        Text { text: sheet.t.text("adminCommunityRoles"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleSmall; font.weight: Font.Bold }
        RoleSwitchRow {
            objectName: "adminModeratorSwitch"
            width: parent.width
            title: sheet.t.text("adminModeratorRole"); subtitle: sheet.t.text("adminModeratorRoleSubtitle")
            checked: manage.isModerator; enabled: !manage.busy
            onToggled: function(value) { manage.setModerator(value) }
        }
        RoleSwitchRow {
            objectName: "adminExperiencedSwitch"
            width: parent.width
            title: sheet.t.text("adminExperiencedUserRole"); subtitle: sheet.t.text("adminExperiencedUserRoleSubtitle")
            checked: manage.isExperienced; enabled: !manage.busy
            onToggled: function(value) { manage.setExperienced(value) }
        }
        BusyIndicator { visible: manage.busy; running: visible; anchors.horizontalCenter: parent.horizontalCenter }
    }
}
