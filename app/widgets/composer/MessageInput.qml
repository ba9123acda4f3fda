import QtQuick
import QtQuick.Controls
import Parvel.App

// The message composer (MessageInput) over the chat screen's composer state: the
// screen gives it the engine, the settings holder and the generating flag, and
// sends each message it finishes. Files dropped anywhere on it are staged.
Item {
    id: root
    // The chat screen's composer (a placeholder of its own while loaded alone).
    property ComposerModel state: ComposerModel {}
    readonly property SettingsProvider settingsProvider: state.settingsProvider

    signal stopRequested()
    signal compactRequested()
    signal transcribeRequested()
    signal toolToggled(string tool, bool value, string target)

    // What the chat screen's controller asks for.
    function setText(text) { root.state.setText(text) }
    function focusField() { root.state.requestFocus() }
    function showAttachmentMenu() { attachmentMenu.made().openMenu(root.state.visionModelSelected, root.state.cameraAvailable) }
    function pickVisionImage() { imageDialog.open("photoLibrary") }
    function capturePhoto() { root.state.capturePhoto() }
    function insertTranslatePromptFromClipboard() { root.state.insertTranslatePromptFromClipboard() }
    function openDialog(loader) { loader.active = true; loader.item.open() }

    implicitHeight: column.implicitHeight

    Binding { target: root.state; property: "narrow"; value: root.Window.width > 0 && root.Window.width < 900 }
    Connections {
        target: root.state
        function onCompactRequested() { root.compactRequested() }
        function onToolToggled(tool, value, target) { root.toolToggled(tool, value, target) }
        function onAttachmentMenuRequested() { root.showAttachmentMenu() }
        function onImagePickerRequested() { root.pickVisionImage() }
        function onMcpSheetRequested() { const sheet = toolsSheet.made(); sheet.rows = root.state.mcpSheetRows; sheet.open() }
    }

    // Dictation: the microphone writes recognised words into the field.
    ComposerDictation {
        id: composerDictation
        composer: root.state
        settingsProvider: root.settingsProvider
        onNotice: function(message) { GlassToast.show("mic_off", message, ThemeProvider.theme.error) }
        onAudioSetupRequested: audioSetup.made().show()
    }
    // The set-up, the attachment menu and the tools sheet are each made by
    // file when first asked for: most composers never show them.
    FileLoader {
        id: audioSetup
        active: false
        file: "screens/voice/AudioSetupDialog.qml"
        initial: () => ({ parent: root.Window.window ? root.Window.window.contentItem : root,
                          settingsProvider: root.settingsProvider })
        Binding { target: audioSetup.item; property: "settingsProvider"; value: root.settingsProvider; when: audioSetup.item !== null }
        Connections {
            target: audioSetup.item
            function onFinished(result) { composerDictation.audioSetupFinished(result) }
        }
    }

    DropArea {
        anchors.fill: parent
        onDropped: function(drop) {
            if (!drop.hasUrls) return
            root.state.dropUrls(drop.urls)
            drop.accept()
        }
    }

    Column {
        id: column
        width: root.width
        spacing: 6
        Rectangle {
            visible: root.state.notice.length > 0
            width: column.width
            height: noticeText.implicitHeight + 16
            radius: 12
            color: ThemeProvider.theme.errorContainer
            Text {
                id: noticeText
                objectName: "composerNotice"
                x: 12
                width: parent.width - 48
                anchors.verticalCenter: parent.verticalCenter
                text: root.state.notice
                wrapMode: Text.Wrap
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurface
            }
            AppIcon {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "close"
                size: 16
                color: ThemeProvider.theme.onSurfaceVariant
                TapHandler { onTapped: root.state.dismissNotice() }
                KeyTap { onActivated: root.state.dismissNotice() }
            }
        }
        Loader {
            width: column.width
            sourceComponent: root.state.legacyLayout ? classicLayout : desktopLayout
        }
    }

    Component {
        id: classicLayout
        ClassicComposer {
            state: root.state
            dictation: composerDictation
            onAttachRequested: root.showAttachmentMenu()
            onStopRequested: root.stopRequested()
        }
    }
    Component {
        id: desktopLayout
        DesktopComposer {
            state: root.state
            dictation: composerDictation
            onAttachRequested: root.showAttachmentMenu()
            onStopRequested: root.stopRequested()
        }
    }

    FileLoader {
        id: attachmentMenu
        active: false
        file: "widgets/composer/AttachmentMenu.qml"
        initial: () => ({ parent: root, x: 0 })
        Binding { target: attachmentMenu.item; property: "y"; value: attachmentMenu.item ? -attachmentMenu.item.height - 8 : 0; when: attachmentMenu.item !== null }
        Connections {
            target: attachmentMenu.item
            function onPhotoLibrary() { imageDialog.open("photoLibrary") }
            function onTakePhoto() { root.state.capturePhoto() }
            function onImageFiles() { imageDialog.open("imageFromFiles") }
            function onDocuments() { root.openDialog(documentDialog) }
            function onTranscribe() { root.transcribeRequested() }
        }
    }
    FileLoader {
        id: toolsSheet
        active: false
        file: "widgets/composer/McpToolsSheet.qml"
        initial: () => ({ parent: root })
        Binding { target: toolsSheet.item; property: "y"; value: toolsSheet.item ? -toolsSheet.item.height - 8 : 0; when: toolsSheet.item !== null }
        Connections {
            target: toolsSheet.item
            function onRowTapped(id) { root.state.toggleTool(id) }
        }
    }
    // On Linux the photo library is a file dialog filtered to images; it is
    // titled after the entry that opened it.
    Loader {
        id: imageDialog
        property string titleKey: "photoLibrary"
        function open(key) { titleKey = key; root.openDialog(imageDialog) }
        active: false
        sourceComponent: AppFileDialog {
            title: AppLocalizations.current.text(imageDialog.titleKey)
            fileMode: AppFileDialog.OpenFiles
            nameFilters: root.state.imageNameFilters
            onAccepted: root.state.addImageFiles(selectedFiles)
        }
    }
    Loader {
        id: documentDialog
        active: false
        sourceComponent: AppFileDialog {
            title: AppLocalizations.texts.attachDocuments ?? "Documents"
            fileMode: AppFileDialog.OpenFiles
            nameFilters: root.state.documentNameFilters
            onAccepted: root.state.addDocuments(selectedFiles)
        }
    }
}
