import QtQuick
import QtQuick.Controls
import Parvel.App

// The uploaded files of a request or comment: image tiles open the full
// screen viewer, videos open outside, logs open a text dialog for admins.
// Only links of the cloud's own files are loaded or opened.
Item {
    id: display
    property var attachments: []
    property real tileSize: 84
    property bool viewerIsAdmin: false
    readonly property var visibleItems: {
        const out = []
        for (let i = 0; i < attachments.length; ++i)
            if (viewerIsAdmin || !attachments[i].isLog) out.push(attachments[i])
        return out
    }
    readonly property var imageUrls: {
        const out = []
        for (let i = 0; i < visibleItems.length; ++i)
            if (visibleItems[i].isImage && AttachmentPickerRules.urlAllowed(visibleItems[i].url)) out.push(visibleItems[i].url)
        return out
    }
    visible: visibleItems.length > 0
    implicitHeight: visible ? tileSize : 0

    function open(item) {
        if (item.isLog) {
            if (viewerIsAdmin) { logDialog.attachment = item; logDialog.open() }
            return
        }
        if (!AttachmentPickerRules.urlAllowed(item.url)) {
            GlassToast.show("error", "Could not open attachment.")
            return
        }
        if (item.isImage) {
            viewer.urls = imageUrls
            viewer.index = Math.max(0, imageUrls.indexOf(item.url))
            viewer.open()
            return
        }
        if (!Qt.openUrlExternally(item.url)) GlassToast.show("error", "Could not open attachment.")
    }

    ListView {
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 8
        interactive: contentWidth > width
        model: display.visibleItems
        delegate: Rectangle {
            required property var modelData
            width: display.tileSize; height: display.tileSize
            radius: 8
            clip: true
            color: modelData.isImage || modelData.isLog ? ThemeProvider.theme.surfaceContainer : AppPalette.codeBackgroundDark
            Image {
                id: picture
                visible: modelData.isImage
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                // Not kept in the process's picture cache, which outlives the window.
                cache: false
                source: modelData.isImage && AttachmentPickerRules.urlAllowed(modelData.url) ? modelData.url : ""
            }
            BusyIndicator { visible: modelData.isImage && picture.status === Image.Loading; running: visible; anchors.centerIn: parent; width: 18; height: 18 }
            AppIcon { visible: modelData.isImage && (picture.status === Image.Error || picture.source == ""); anchors.centerIn: parent; name: "broken_image"; size: 28; color: ThemeProvider.theme.outline }
            AppIcon { visible: modelData.isImage && display.imageUrls.length > 1; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 4; name: "zoom_in"; size: 16; color: Qt.rgba(1, 1, 1, 0.9) }
            Column {
                visible: modelData.isLog
                anchors.centerIn: parent
                AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "description"; size: 32; color: ThemeProvider.theme.primary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: AppLocalizations.current.text("errorLogLabel"); color: ThemeProvider.theme.primary; font.pixelSize: ThemeProvider.theme.labelSmall - 2; font.weight: Font.Bold }
            }
            AppIcon { visible: !modelData.isImage && !modelData.isLog; anchors.centerIn: parent; name: "play_circle"; size: 38; color: "white" }
            Rectangle {
                objectName: "attachmentVideoBadge"
                visible: !modelData.isImage && !modelData.isLog
                anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: 4
                width: videoBadgeText.implicitWidth + 8; height: videoBadgeText.implicitHeight + 2
                radius: 3
                color: Qt.rgba(0, 0, 0, 0.6)
                Text { id: videoBadgeText; anchors.centerIn: parent; text: "VIDEO"; color: "white"; font.pixelSize: ThemeProvider.theme.labelSmall - 2; font.weight: Font.Bold }
            }
            TapHandler { onTapped: display.open(modelData) }
            KeyTap { onActivated: display.open(modelData) }
        }
    }

    CommunitySheet {
        id: logDialog
        property var attachment: ({})
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(720, (Overlay.overlay ? Overlay.overlay.width : 720) - 32)
        onOpened: log.load(attachment)
        AttachmentLogModel { id: log }
        Column {
            width: logDialog.availableWidth
            spacing: 8
            Item {
                width: parent.width; height: 32
                Text { text: "Error log"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold; anchors.verticalCenter: parent.verticalCenter }
                ChatButton {
                    visible: !log.loading && log.error.length === 0
                    anchors.right: parent.right
                    icon: "content_copy"; text: AppLocalizations.current.text("copy")
                    onClicked: { log.copy(); GlassToast.show("content_copy", "Log copied") }
                }
            }
            Item {
                width: parent.width; height: 420
                BusyIndicator { anchors.centerIn: parent; visible: log.loading; running: visible }
                Text { visible: log.error.length > 0; width: parent.width; wrapMode: Text.Wrap; text: log.error; color: ThemeProvider.theme.error; font.pixelSize: ThemeProvider.theme.bodyMedium }
                ScrollView {
                    visible: !log.loading && log.error.length === 0
                    anchors.fill: parent
                    TextArea { readOnly: true; selectByMouse: true; text: log.text; font.family: "monospace"; font.pixelSize: ThemeProvider.theme.bodySmall }
                }
            }
            ChatButton { anchors.right: parent.right; text: AppLocalizations.texts.close; onClicked: logDialog.close() }
        }
    }
    Loader {
        id: viewer
        property var urls: []
        property int index: 0
        function open() {
            active = true
            item.openNetwork(index, urls)
        }
        active: false
        sourceComponent: FullscreenImageViewer { onFinished: viewer.active = false }
    }
}
