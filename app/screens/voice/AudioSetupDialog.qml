import QtQuick
import QtQuick.Controls
import Parvel.App

// "Set up voice": the first-use dialog that gets listening and speaking
// working. It shows which on-device models are ready, downloads what is
// missing with its progress, and closes with the user's choice (finished).
// While a download runs it has no actions and cannot be closed.
ChatDialogFrame {
    id: dialog
    property QtObject settingsProvider: null
    readonly property var t: AppLocalizations.texts
    readonly property AudioSetupDialogModel setup: model
    // "onDevice", "systemNative", "openSettings" or "cancelled".
    signal finished(string result)

    title: t.audioSetupTitle ?? ""
    icon: "headset_mic"
    maxWidth: 480
    closePolicy: Popup.NoAutoClose

    function show() { model.refresh(); open() }

    AudioSetupDialogModel {
        id: model
        settingsProvider: dialog.settingsProvider
        onFinished: function(result) { dialog.close(); dialog.finished(result) }
    }

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: model.whisperOnly
              ? "This computer has no system speech recogniser: listening needs an on-device Whisper speech model. Download it below (Tiny is fine to start)."
              : (dialog.t.audioSetupMessage ?? "")
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Repeater {
        model: dialog.rows()
        delegate: Row {
            required property var modelData
            objectName: "audioSetupRow_" + modelData.id
            width: parent ? parent.width : 0
            spacing: 10
            AppIcon { name: modelData.icon; size: 20; color: ThemeProvider.theme.primary }
            Text {
                width: parent.width - 30 - state.width - 10
                text: modelData.label
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
            Row {
                id: state
                spacing: 4
                AppIcon {
                    name: modelData.ready ? "check_circle" : "download"
                    size: 18
                    color: modelData.ready ? AppPalette.success : ThemeProvider.theme.onSurfaceVariant
                }
                Text {
                    text: modelData.ready ? (dialog.t.audioSetupStatusReady ?? "") : (dialog.t.audioSetupStatusMissing ?? "")
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: modelData.ready ? AppPalette.success : ThemeProvider.theme.onSurfaceVariant
                }
            }
        }
    }
    Rectangle {
        objectName: "audioSetupProgress"
        visible: model.downloading
        width: parent.width
        height: 6
        radius: 3
        color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.18)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, model.progress))
            height: parent.height
            radius: 3
            color: ThemeProvider.theme.primary
        }
    }
    Text {
        visible: model.downloading
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: model.statusText
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Text {
        objectName: "audioSetupError"
        visible: model.error.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: model.error
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.error
    }

    // Right to left: the last action stands leftmost.
    actions: [
        ChatButton {
            objectName: "audioSetupVoiceSettings"
            visible: !model.downloading
            text: dialog.t.audioSetupConfigureButton ?? ""
            // The voice settings page opens over the dialog; once it is left
            // the set-up reads what is ready and closes.
            onClicked: voiceSettingsPage.open()
        },
        ChatButton {
            objectName: "audioSetupConfirm"
            visible: !model.downloading && model.canConfirm
            kind: "filled"
            text: dialog.t.continueAction ?? ""
            onClicked: model.confirm()
        },
        ChatButton {
            objectName: "audioSetupDownload"
            visible: !model.downloading && !model.canConfirm
            kind: "filled"
            text: model.whisperOnly ? (dialog.t.voiceSttMacosDownloadWhisper ?? "") : (dialog.t.audioSetupOnDeviceButton ?? "")
            onClicked: model.download()
        },
        ChatButton {
            objectName: "audioSetupSystem"
            visible: !model.downloading && !model.canConfirm && !model.whisperOnly
            kind: "outlined"
            text: dialog.t.audioSetupSystemButton ?? ""
            onClicked: model.useSystemSpeech()
        },
        ChatButton {
            objectName: "audioSetupNotNow"
            visible: !model.downloading
            text: dialog.t.audioSetupNotNow ?? ""
            onClicked: model.notNow()
        }
    ]

    // Voice Settings as a page of its own over the whole window, made when first opened.
    Popup {
        id: voiceSettingsPage
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Item {}
        Overlay.modal: Item {}
        contentItem: Loader {
            objectName: "audioSetupVoiceSettingsPage"
            active: voiceSettingsPage.visible
            sourceComponent: VoiceSettingsScreen {
                embedded: false
                settingsProvider: dialog.settingsProvider
                onBack: voiceSettingsPage.close()
            }
        }
        onClosed: model.voiceSettingsClosed()
    }

    function rows() {
        var list = []
        if (model.whisperOnly)
            list.push({ id: "whisper", icon: "mic", label: "Whisper speech model", ready: model.whisperReady })
        list.push({ id: "kokoro", icon: "record_voice_over", label: t.audioSetupKokoroStatus ?? "", ready: model.kokoroReady })
        return list
    }
}
