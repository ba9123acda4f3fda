import QtQuick
import QtQuick.Controls
import Parvel.App

// Every changelog entry, newest first; publishers get the add button.
GlassSettingsScaffold {
    id: screen
    readonly property var t: AppLocalizations.current
    title: t.text("changelogTitle")

    ChangelogScreenModel { id: changelog; objectName: "changelogModel" }
    Component.onCompleted: changelog.start()

    BusyIndicator { anchors.centerIn: parent; visible: changelog.state === CommunityFeedState.Loading; running: visible }
    CommunityEmptyState {
        visible: changelog.state === CommunityFeedState.Error
        anchors.centerIn: parent
        icon: ""; text: "Failed to load changelog."; error: true
    }
    CommunityEmptyState {
        visible: changelog.state === CommunityFeedState.Empty
        anchors.centerIn: parent
        icon: "history"; text: "No changelog entries yet."
    }
    ListView {
        id: list
        objectName: "changelogList"
        visible: changelog.state === CommunityFeedState.List
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        clip: true
        model: changelog.entries
        delegate: GlassSettingsCard {
            required property var modelData
            width: list.width
            padding: 16
            Column {
                width: parent.width
                spacing: 8
                Item {
                    width: parent.width
                    height: versionChip.height
                    CommunityChip { id: versionChip; text: "v" + modelData.version; tint: ThemeProvider.theme.primary }
                    Text { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: modelData.dateText; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                }
                Text { visible: modelData.title.length > 0; width: parent.width; wrapMode: Text.Wrap; text: modelData.title; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge; font.weight: Font.DemiBold }
                Repeater {
                    model: modelData.changes
                    delegate: Row {
                        required property string modelData
                        spacing: 8
                        Rectangle { width: 6; height: 6; radius: 3; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                        Text { width: list.width - 60; wrapMode: Text.Wrap; text: modelData; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
                    }
                }
            }
        }
    }
    ChatButton {
        objectName: "changelogAdd"
        visible: changelog.canPublish
        anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 20
        kind: "filled"; icon: "add"; text: ""
        onClicked: adminForm.open()
    }
    ChangelogAdminForm { id: adminForm }
}
