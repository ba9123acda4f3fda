import QtQuick
import QtQuick.Controls
import Parvel.App

// The curators' voice-pack import: paste a link, download and inspect, test,
// name, pick a language and publish to the shared catalogue, or delete from it.
Rectangle {
    id: page
    signal back()
    readonly property bool dark: ThemeProvider.theme.dark
    color: dark ? AppPalette.pageBackdropDark : AppPalette.pageBackdropLight

    AdminVoiceImportModel {
        id: voiceImport
        objectName: "adminVoiceImportModel"
        onMessage: function(text) { GlassToast.show("info", text) }
    }
    Component.onCompleted: voiceImport.checkAccess()

    GlassPageHeader {
        id: header
        width: parent.width
        title: AppLocalizations.texts.voiceImportPack
        hasBack: true
        onBack: page.back()
        GlassCircleIconButton {
            visible: voiceImport.accessAllowed
            icon: "open_in_new"
            tooltip: "Sherpa-onnx TTS releases"
            onClicked: voiceImport.copyReleasePage()
        }
    }
    Rectangle {
        y: header.height
        width: parent.width
        height: parent.height - y
        radius: 28
        color: ThemeProvider.theme.surface

        BusyIndicator { anchors.centerIn: parent; visible: !voiceImport.accessKnown; running: visible }
        Text {
            objectName: "voiceImportDenied"
            visible: voiceImport.accessKnown && !voiceImport.accessAllowed
            anchors.centerIn: parent
            text: "Admin or moderator only"
            color: ThemeProvider.theme.onSurfaceVariant
            font.pixelSize: ThemeProvider.theme.bodyLarge
        }
        ScrollView {
            visible: voiceImport.accessAllowed
            anchors.fill: parent
            anchors.margins: 20
            contentWidth: availableWidth
            Column {
                width: parent.width
                spacing: 10
                Text { width: parent.width; wrapMode: Text.Wrap; text: "Paste a direct download URL (GitHub Release .tar.bz2). Download, test, name it, pick a language, then publish to the catalog. Discard staging to try another link."; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                TextArea { id: link; objectName: "voiceImportLink"; width: parent.width; enabled: !voiceImport.busy; wrapMode: TextEdit.WrapAnywhere; placeholderText: "Download URL — e.g. https://github.com/k2-fsa/sherpa-onnx/releases/download/tts-models/vits-piper-en_US-amy-low.tar.bz2" }
                ChatButton { objectName: "voiceImportDownload"; kind: "filled"; icon: "download"; text: "Download & inspect"; enabled: !voiceImport.busy; onClicked: voiceImport.download(link.text) }
                ProgressBar {
                    visible: voiceImport.busy || voiceImport.progress > 0
                    width: parent.width
                    indeterminate: voiceImport.busy && voiceImport.progress === 0
                    value: Math.max(0, Math.min(1, voiceImport.progress))
                }
                Text { visible: voiceImport.status.length > 0; text: voiceImport.status; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                Text { objectName: "voiceImportError"; visible: voiceImport.error.length > 0; width: parent.width; wrapMode: Text.Wrap; text: voiceImport.error; color: ThemeProvider.theme.error; font.pixelSize: ThemeProvider.theme.bodyMedium }
                GlassSettingsCard {
                    visible: voiceImport.pack.engine !== undefined
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 8
                        Text { text: "Inspected pack"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleSmall; font.weight: Font.Bold }
                        Text { text: "Engine: " + (voiceImport.pack.engine || ""); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
                        Text { text: "Suggested id: " + (voiceImport.pack.id || ""); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
                        Text { visible: (voiceImport.pack.locale || "").length > 0; text: "Locale: " + (voiceImport.pack.locale || ""); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
                        Text { text: "Size: " + (voiceImport.pack.sizeText || ""); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
                        TextField { width: parent.width; placeholderText: AppLocalizations.texts.displayNameLabel; text: voiceImport.displayName; onTextEdited: voiceImport.displayName = text }
                        ComboBox {
                            width: parent.width
                            enabled: !voiceImport.busy
                            model: voiceImport.languages
                            textRole: "label"
                            valueRole: "key"
                            currentIndex: indexOfValue(voiceImport.language)
                            onActivated: voiceImport.language = currentValue
                        }
                        TextField { id: previewText; width: parent.width; text: "Hello! This is a voice preview from Parvel." }
                        Row {
                            width: parent.width
                            spacing: 8
                            ChatButton { width: (parent.width - 8) / 2; icon: "play_arrow"; text: "Test voice"; enabled: !voiceImport.busy; onClicked: voiceImport.preview(previewText.text) }
                            ChatButton { width: (parent.width - 8) / 2; kind: "filled"; icon: "upload"; text: "Publish"; enabled: !voiceImport.busy; onClicked: voiceImport.publish() }
                        }
                        ChatButton { icon: "delete"; text: "Discard staging & try another"; enabled: !voiceImport.busy; onClicked: discardDialog.open() }
                    }
                }
                Row {
                    spacing: 8
                    Text { text: "Catalog"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleSmall; font.weight: Font.Bold; anchors.verticalCenter: parent.verticalCenter }
                    AppIcon { name: "refresh"; size: 20; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter; TapHandler { onTapped: voiceImport.reloadCatalog() } }
                }
                Text { visible: voiceImport.catalog.length === 0; text: "No catalog entries yet."; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
                Repeater {
                    model: voiceImport.catalog
                    delegate: Item {
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: Math.max(entryText.implicitHeight, 32) + 8
                        Column {
                            id: entryText
                            width: parent.width - 40
                            Text { text: modelData.name; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge }
                            Text { width: parent.width; text: modelData.subtitle; maximumLineCount: 3; elide: Text.ElideRight; wrapMode: Text.WrapAnywhere; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                        }
                        AppIcon {
                            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                            name: "delete"; size: 22; color: ThemeProvider.theme.error
                            TapHandler { onTapped: { deleteDialog.entryId = modelData.id; deleteDialog.entryName = modelData.name; deleteDialog.open() } }
                            KeyTap { onActivated: { deleteDialog.entryId = modelData.id; deleteDialog.entryName = modelData.name; deleteDialog.open() } }
                        }
                    }
                }
            }
        }
    }
    ThemedDialog {
        id: discardDialog
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        Column {
            width: discardDialog.availableWidth
            spacing: 12
            Text { text: "Discard staging?"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Deletes the downloaded pack from this device. Catalog entries are not removed."; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
            Row {
                anchors.right: parent.right
                spacing: 8
                ChatButton { text: AppLocalizations.texts.cancel; onClicked: discardDialog.close() }
                ChatButton { kind: "filled"; text: AppLocalizations.texts.personaDiscardChangesDiscard; onClicked: { discardDialog.close(); voiceImport.discard() } }
            }
        }
    }
    ThemedDialog {
        id: deleteDialog
        property string entryId: ""
        property string entryName: ""
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        Column {
            width: deleteDialog.availableWidth
            spacing: 12
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Delete “" + deleteDialog.entryName + "”?"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Removes this voice from the Firestore catalog. Users who already downloaded it keep their local copy."; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
            Row {
                anchors.right: parent.right
                spacing: 8
                ChatButton { text: AppLocalizations.texts.cancel; onClicked: deleteDialog.close() }
                ChatButton { kind: "filled"; danger: true; text: AppLocalizations.texts.delete; onClicked: { deleteDialog.close(); voiceImport.deleteEntry(deleteDialog.entryId, deleteDialog.entryName) } }
            }
        }
    }
}
