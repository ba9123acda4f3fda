import QtQuick
import QtQuick.Controls
import Parvel.App

// The publishers' form for a new changelog entry.
CommunitySheet {
    id: sheet
    modal: true
    parent: Overlay.overlay
    width: Math.min(560, parent ? parent.width : 560)
    // As tall as the form, up to the window less a margin; longer forms scroll.
    height: Math.min(formColumn.implicitHeight + topPadding + bottomPadding, parent ? parent.height - 40 : 640)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 20
    // Reused for every entry: each opening starts from an empty form.
    onAboutToShow: {
        if (form.saving) return
        form.start()
        version.text = ""
        titleField.text = ""
        appStore.text = form.appStoreUrl
        playStore.text = form.playStoreUrl
    }

    ChangelogAdminFormModel {
        id: form
        objectName: "changelogFormModel"
        onPublished: sheet.close()
        onMessage: function(text, tone) { GlassToast.show(tone === "error" ? "error" : "check_circle", text, tone === "success" ? AppPalette.success : AppPalette.danger) }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        Column {
            id: formColumn
            width: sheet.availableWidth
            spacing: 10
            Text { text: "New Changelog Entry"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleLarge; font.weight: Font.Bold }
            TextField { id: version; objectName: "changelogVersion"; width: parent.width; placeholderText: "Version (1.2.13)" }
            Text { visible: form.versionError.length > 0; text: form.versionError; color: ThemeProvider.theme.error; font.pixelSize: ThemeProvider.theme.bodySmall }
            TextField { id: titleField; width: parent.width; placeholderText: "Title (Performance improvements)" }
            Text { text: "Changes"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleSmall; font.weight: Font.Bold }
            Repeater {
                model: form.lines
                delegate: Row {
                    required property string modelData
                    required property int index
                    width: sheet.availableWidth
                    spacing: 6
                    TextField {
                        width: parent.width - (remove.visible ? 34 : 0)
                        text: modelData
                        placeholderText: "Change " + (index + 1)
                        onTextEdited: form.setLine(index, text)
                    }
                    AppIcon {
                        id: remove
                        visible: form.lines.length >= 2
                        anchors.verticalCenter: parent.verticalCenter
                        name: "remove_circle_outline"; size: 22; color: ThemeProvider.theme.error
                        TapHandler { onTapped: form.removeLine(index) }
                    }
                }
            }
            ChatButton { icon: "add"; text: "Add change"; onClicked: form.addLine() }
            TextField { id: appStore; width: parent.width; placeholderText: "App Store URL"; text: form.appStoreUrl }
            TextField { id: playStore; width: parent.width; placeholderText: "Play Store URL"; text: form.playStoreUrl }
            ChatButton {
                objectName: "changelogPublish"
                width: parent.width
                kind: "filled"
                enabled: !form.saving
                text: form.saving ? "…" : "Publish"
                onClicked: form.publish(version.text, titleField.text, appStore.text, playStore.text)
            }
        }
    }
}
