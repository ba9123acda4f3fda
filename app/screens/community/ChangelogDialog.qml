import QtQuick
import QtQuick.Controls
import Parvel.App

// "New Update Available" once for a newer version's changelog entry, shown
// 500 ms after start-up. A tap outside closes it without dismissing.
CommunitySheet {
    id: dialog
    objectName: "changelogDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, (Overlay.overlay ? Overlay.overlay.width : 400) - 56)
    // The check behind it; a holder that made the model runs the check itself.
    property ChangelogDialogModel model: ChangelogDialogModel { objectName: "changelogDialogModel" }
    property bool checksAtStart: true
    visible: dialog.model.shown
    onClosed: if (dialog.model.shown) dialog.model.closeWithoutDismissing()

    Component.onCompleted: if (checksAtStart) dialog.model.checkAtStart()

    Column {
        width: dialog.availableWidth
        spacing: 10
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56; height: 56; radius: 28
            color: ThemeProvider.theme.primaryContainer
            AppIcon { anchors.centerIn: parent; name: "new_releases"; size: 32; color: ThemeProvider.theme.onPrimaryContainer }
        }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "New Update Available"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleLarge; font.weight: Font.Bold }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Version " + (dialog.model.entry.version || ""); color: ThemeProvider.theme.primary; font.pixelSize: ThemeProvider.theme.bodyLarge }
        Text { visible: (dialog.model.entry.title || "").length > 0; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: dialog.model.entry.title || ""; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
        ListView {
            visible: count > 0
            width: parent.width
            height: Math.min(contentHeight, 250)
            clip: true
            spacing: 6
            model: dialog.model.entry.changes || []
            delegate: Row {
                required property string modelData
                spacing: 8
                AppIcon { name: "check_circle_outline"; size: 18; color: ThemeProvider.theme.primary }
                Text { width: dialog.availableWidth - 30; wrapMode: Text.Wrap; text: modelData; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
            }
        }
        Row {
            width: parent.width
            spacing: 8
            ChatButton { width: (parent.width - 8) / 3; text: "Not Now"; onClicked: dialog.model.notNow() }
            ChatButton { width: (parent.width - 8) * 2 / 3; kind: "filled"; icon: "system_update"; text: "Update"; onClicked: dialog.model.update() }
        }
    }
}
