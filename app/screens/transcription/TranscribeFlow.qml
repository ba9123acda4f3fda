import QtQuick
import QtQuick.Controls
import Parvel.App

// The transcribe request of a chat: the dialog, then the launcher; when no
// Whisper model is ready, the way to the transcription settings.
Item {
    id: flow
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    // The transcription settings were asked for (the host opens them).
    signal settingsRequested()
    width: 0; height: 0

    function open() { configLoader.active = true; configLoader.item.open() }

    TranscriptionLauncherModel {
        id: launcher
        chatProvider: flow.chatProvider
        settingsProvider: flow.settingsProvider
        onModelRequired: modelDialog.open()
        onFailed: function(message) { GlassToast.show("error", message) }
    }
    Loader {
        id: configLoader
        active: false
        sourceComponent: TranscribeConfigDialog {
            parent: Overlay.overlay
            onTranscribeRequested: function(path, options) { launcher.start(path, options) }
        }
    }
    Dialog {
        id: modelDialog
        objectName: "whisperModelRequiredDialog"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        padding: 16
        // The theme's surface: the style's own light panel left the theme's
        // text colours unreadable in the dark theme.
        background: Rectangle {
            color: ThemeProvider.theme.surfaceContainerHigh
            border.color: ThemeProvider.theme.outlineVariant
            radius: 12
        }
        // The heading is part of the content: any header of this style fed its
        // height back into the dialog's implicit height (a binding loop in every
        // shown window).
        Column {
            width: modelDialog.availableWidth
            spacing: 8
            Label {
                width: parent.width
                text: "Whisper model required"
                elide: Label.ElideRight
                font.bold: true
                font.pixelSize: ThemeProvider.theme.titleMedium
                color: ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Download the Whisper speech model in Settings → Transcription before transcribing audio files."
                color: ThemeProvider.theme.onSurface
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
        }
        footer: DialogButtonBox {
            background: Item {}
            padding: 12
            Button { text: AppLocalizations.texts.cancel; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Open settings"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: flow.settingsRequested()
    }
}
