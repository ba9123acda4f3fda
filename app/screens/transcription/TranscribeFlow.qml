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
        title: "Whisper model required"
        Text {
            width: modelDialog.availableWidth
            wrapMode: Text.Wrap
            text: "Download the Whisper speech model in Settings → Transcription before transcribing audio files."
            color: ThemeProvider.theme.onSurface
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Open settings"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: flow.settingsRequested()
    }
}
