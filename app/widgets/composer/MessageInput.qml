import QtQuick
import QtQuick.Controls
import Parvel.App

// The message composer (MessageInput): the chat screen gives it the chat engine, the
// settings holder and the generating flag, and receives each message through
// messageReady. Files dropped anywhere on it are staged.
Item {
    id: root
    property ChatProvider chatProvider: null
    property SettingsProvider settingsProvider: null
    property bool generating: false
    property MessageInputController controller: null
    // Images the chat screen hands over (a staged camera photo); taken once each.
    property var initialImages: []
    signal initialImagesTaken()
    readonly property ComposerModel state: composerState

    signal messageReady(string text, var imageUrls, var fileAttachments)
    signal stopRequested()
    signal compactRequested()
    signal transcribeRequested()
    signal toolToggled(string tool, bool value, string target)

    // What the chat screen's controller asks for.
    function setText(text) { composerState.setText(text) }
    function focusField() { composerState.requestFocus() }
    function showAttachmentMenu() { attachmentMenu.made().openMenu(composerState.visionModelSelected, composerState.cameraAvailable) }
    function pickVisionImage() { imageDialog.open("photoLibrary") }
    function capturePhoto() { composerState.capturePhoto() }
    function insertTranslatePromptFromClipboard() { composerState.insertTranslatePromptFromClipboard() }
    function openDialog(loader) { loader.active = true; loader.item.open() }

    implicitHeight: column.implicitHeight

    ComposerModel {
        id: composerState
        chatProvider: root.chatProvider
        settingsProvider: root.settingsProvider
        generating: root.generating
        controller: root.controller
        initialImages: root.initialImages
        onInitialImagesTaken: root.initialImagesTaken()
        narrow: root.Window.width > 0 && root.Window.width < 900
        onMessageReady: function(text, imageUrls, fileAttachments) { root.messageReady(text, imageUrls, fileAttachments) }
        onCompactRequested: root.compactRequested()
        onToolToggled: function(tool, value, target) { root.toolToggled(tool, value, target) }
        onAttachmentMenuRequested: root.showAttachmentMenu()
        onImagePickerRequested: root.pickVisionImage()
        onMcpSheetRequested: { const sheet = toolsSheet.made(); sheet.rows = composerState.mcpSheetRows; sheet.open() }
    }

    // Dictation: the microphone writes recognised words into the field.
    ComposerDictation {
        id: composerDictation
        composer: composerState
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
            composerState.dropUrls(drop.urls)
            drop.accept()
        }
    }

    Column {
        id: column
        width: root.width
        spacing: 6
        Rectangle {
            visible: composerState.notice.length > 0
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
                text: composerState.notice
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
                TapHandler { onTapped: composerState.dismissNotice() }
                KeyTap { onActivated: composerState.dismissNotice() }
            }
        }
        Loader {
            width: column.width
            sourceComponent: composerState.legacyLayout ? classicLayout : desktopLayout
        }
    }

    Component {
        id: classicLayout
        ClassicComposer {
            state: composerState
            dictation: composerDictation
            onAttachRequested: root.showAttachmentMenu()
            onStopRequested: root.stopRequested()
        }
    }
    Component {
        id: desktopLayout
        DesktopComposer {
            state: composerState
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
            function onTakePhoto() { composerState.capturePhoto() }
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
            function onRowTapped(id) { composerState.toggleTool(id) }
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
            nameFilters: composerState.imageNameFilters
            onAccepted: composerState.addImageFiles(selectedFiles)
        }
    }
    Loader {
        id: documentDialog
        active: false
        sourceComponent: AppFileDialog {
            title: AppLocalizations.texts.attachDocuments ?? "Documents"
            fileMode: AppFileDialog.OpenFiles
            nameFilters: composerState.documentNameFilters
            onAccepted: composerState.addDocuments(selectedFiles)
        }
    }
}
