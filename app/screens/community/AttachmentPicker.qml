import QtQuick
import QtQuick.Controls
import Parvel.App

// Stages up to three files for a request or comment: the count, the sources
// (files, camera) and the staged tiles with their remove marks.
Column {
    id: picker
    property var files: []
    property int maximum: 3
    readonly property var t: AppLocalizations.current
    spacing: 6

    Item {
        width: parent.width
        height: 32
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            AppIcon { name: "attach_file"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
            Text { objectName: "attachmentsCountText"; text: picker.t.format("attachmentsCount", { count: picker.files.length, max: picker.maximum }); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
        }
        ChatButton {
            id: addButton
            objectName: "attachmentAdd"
            anchors.right: parent.right
            icon: "add"; text: picker.t.text("add")
            enabled: picker.files.length < picker.maximum
            // Under the button, whatever the pointer (Enter opens it too).
            onClicked: sources.popup(addButton, addButton.width - sources.width, addButton.height + 4)
        }
    }
    Menu {
        id: sources
        objectName: "attachmentSources"
        // As wide as its widest entry (the first carries the size limits), within the window.
        width: {
            let widest = 0
            for (let i = 0; i < count; ++i) {
                const entry = itemAt(i)
                if (entry) widest = Math.max(widest, entry.implicitWidth)
            }
            const room = picker.Window.width > 0 ? picker.Window.width - 32 : widest
            return Math.min(widest + leftPadding + rightPadding, room)
        }
        MenuItem { text: picker.t.text("chooseFromGallery") + " — " + picker.t.text("galleryLimitsSubtitle"); onTriggered: if (picker.files.length < picker.maximum) fileDialog.open() }
        MenuItem { text: picker.t.text("takePhoto"); onTriggered: GlassToast.show("error", AttachmentPickerRules.cameraUnavailable()) }
        MenuItem { text: picker.t.text("recordVideo"); onTriggered: GlassToast.show("error", AttachmentPickerRules.cameraUnavailable()) }
    }
    AppFileDialog {
        id: fileDialog
        fileMode: picker.maximum - picker.files.length > 1 ? AppFileDialog.OpenFiles : AppFileDialog.OpenFile
        nameFilters: ["Photos and videos (*.jpg *.jpeg *.png *.gif *.webp *.heic *.heif *.mp4 *.mov *.m4v *.webm *.avi *.mkv)"]
        onAccepted: {
            const result = AttachmentPickerRules.addFiles(picker.files, selectedFiles, picker.maximum)
            if (result.error !== undefined) GlassToast.show("error", result.error)
            else picker.files = result.files
        }
    }
    ListView {
        visible: picker.files.length > 0
        width: parent.width
        height: visible ? 84 : 0
        orientation: ListView.Horizontal
        spacing: 8
        model: picker.files
        delegate: Rectangle {
            required property string modelData
            required property int index
            width: 84; height: 84
            radius: 8
            clip: true
            color: ThemeProvider.theme.surfaceContainer
            readonly property bool log: AttachmentPickerRules.isLog(modelData)
            readonly property bool video: AttachmentPickerRules.isVideo(modelData)
            Image { visible: !parent.log && !parent.video; anchors.fill: parent; fillMode: Image.PreserveAspectCrop; asynchronous: true; source: visible ? AttachmentPickerRules.fileUrl(modelData) : "" }
            Column {
                visible: parent.log
                anchors.centerIn: parent
                AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "description"; size: 32; color: ThemeProvider.theme.primary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: picker.t.text("errorLogLabel"); color: ThemeProvider.theme.primary; font.pixelSize: ThemeProvider.theme.labelSmall - 2; font.weight: Font.Bold }
            }
            AppIcon { visible: parent.video; anchors.centerIn: parent; name: "play_circle"; size: 38; color: ThemeProvider.theme.primary }
            Rectangle {
                objectName: "attachmentVideoBadge"
                visible: parent.video
                anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: 4
                width: videoBadgeText.implicitWidth + 8; height: videoBadgeText.implicitHeight + 2
                radius: 3
                color: Qt.rgba(0, 0, 0, 0.6)
                Text { id: videoBadgeText; anchors.centerIn: parent; text: "VIDEO"; color: "white"; font.pixelSize: ThemeProvider.theme.labelSmall - 2; font.weight: Font.Bold }
            }
            Rectangle {
                anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 4
                width: 20; height: 20; radius: 10
                color: Qt.rgba(0, 0, 0, 0.55)
                AppIcon { anchors.centerIn: parent; name: "close"; size: 14; color: "white" }
                TapHandler { onTapped: picker.files = AttachmentPickerRules.removeAt(picker.files, index) }
                KeyTap { onActivated: picker.files = AttachmentPickerRules.removeAt(picker.files, index) }
            }
        }
    }
}
