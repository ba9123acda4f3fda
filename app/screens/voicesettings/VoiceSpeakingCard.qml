import QtQuick
import QtQuick.Controls
import Parvel.App

// The speaking card of the voice settings screen: auto-read, the engine, the
// voice packs and speaker, the PC voice, the cloud voices, the system voices
// and the test tile. It draws the values it is given and asks the screen for
// the pickers and sheets; switches and taps go to the model.
GlassSettingsCard {
    id: card
    property VoiceSettingsModel settingsModel: null
    property voiceChoicesView choices
    property voicePacksView packs
    property voiceCloudView cloud
    property voiceTestView test
    readonly property string tts: choices.ttsProvider
    signal pickerRequested(string kind)
    signal keySheetRequested(string service)
    signal packsSheetRequested()
    signal importRequested()

    function text(key) { return AppLocalizations.current.text(key) }

    Column {
        width: parent.width
        GlassSettingsRow {
            icon: "record_voice_over"
            title: card.text("voiceAutoRead")
            subtitle: card.text("voiceAutoReadSubtitle")
            hasSwitch: true
            checked: card.choices.autoRead
            onToggled: function(value) { card.settingsModel.setAutoRead(value) }
        }
        GlassSettingsRow {
            objectName: "voiceHowISpeakRow"
            showDivider: true
            icon: "volume_up"
            title: card.text("voiceHowISpeak")
            subtitle: card.choices.ttsSubtitle
            chevron: true
            onClicked: card.pickerRequested("tts")
        }
        GlassSettingsRow {
            objectName: "voiceImportPackRow"
            visible: card.choices.canImportVoicePacks
            showDivider: true
            icon: "upload_file"
            title: card.text("voiceImportPack")
            subtitle: card.text("voiceImportPackSubtitle")
            chevron: true
            onClicked: card.importRequested()
        }
        // On-device voice packs.
        Column {
            visible: card.tts === "kokoro"
            width: parent.width
            GlassSettingsRow {
                objectName: "voicePacksRow"
                showDivider: true
                icon: "library_music"
                title: card.text("voiceTtsLanguagePacks")
                subtitle: card.packs.subtitle
                chevron: true
                onClicked: card.packsSheetRequested()
            }
            LinearProgress {
                visible: card.packs.downloading
                x: 16
                width: parent.width - 32
                indeterminate: !(card.packs.progress > 0)
                value: card.packs.progress
            }
        }
        GlassSettingsRow {
            objectName: "voiceSpeakerRow"
            visible: (card.tts === "kokoro" && card.packs.hasVoices)
                     || card.tts === "kokoro_remote"
            showDivider: true
            icon: "person"
            title: card.text("voiceKokoroVoice")
            subtitle: card.packs.speakerValue
            chevron: true
            onClicked: card.pickerRequested("speaker")
        }
        // The PC card.settingsModel.
        Column {
            visible: card.tts === "kokoro_remote"
            width: parent.width
            Item {
                width: parent.width
                height: remoteRow.implicitHeight
                GlassSettingsRow {
                    id: remoteRow
                    objectName: "voiceRemoteRow"
                    showDivider: true
                    icon: card.packs.remoteConnected ? "check_circle" : "cloud_off"
                    title: card.packs.remoteTitle
                    subtitle: card.text("voiceRemoteKokoroRequiresConnect")
                    chevron: true
                    onClicked: card.settingsModel.refreshRemoteKokoro()
                }
                BusyIndicator {
                    visible: card.packs.remoteChecking
                    running: visible
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40
                }
            }
            VoiceHintRow { text: card.text("voiceKokoroFallback") }
        }
        // Cloud voices.
        Column {
            visible: card.tts === "elevenlabs"
            width: parent.width
            GlassSettingsRow {
                objectName: "voiceElevenLabsKeyRow"
                showDivider: true
                icon: "key"
                title: card.text("voiceElevenLabsApiKey")
                subtitle: card.cloud.elevenLabsKeyValue
                chevron: true
                onClicked: card.keySheetRequested("elevenlabs")
            }
            GlassSettingsRow {
                showDivider: true
                icon: "tune"
                title: card.text("voiceElevenLabsModel")
                subtitle: card.cloud.elevenLabsModelValue
                chevron: true
                onClicked: card.pickerRequested("elevenLabsModel")
            }
            GlassSettingsRow {
                showDivider: true
                icon: "record_voice_over"
                title: card.text("voiceElevenLabsVoice")
                subtitle: card.cloud.elevenLabsVoiceValue
                chevron: true
                onClicked: card.settingsModel.requestCloudVoicePicker("elevenlabs")
            }
            VoiceHintRow { text: card.text("voiceElevenLabsPrivacy") }
        }
        Column {
            visible: card.tts === "grok"
            width: parent.width
            GlassSettingsRow {
                objectName: "voiceGrokKeyRow"
                showDivider: true
                icon: "key"
                title: card.text("voiceGrokApiKey")
                subtitle: card.cloud.grokKeyValue
                chevron: true
                onClicked: card.keySheetRequested("grok")
            }
            GlassSettingsRow {
                showDivider: true
                icon: "record_voice_over"
                title: card.text("voiceGrokVoice")
                subtitle: card.cloud.grokVoiceValue
                chevron: true
                onClicked: card.settingsModel.requestCloudVoicePicker("grok")
            }
            VoiceHintRow { text: card.text("voiceGrokPrivacy") }
        }
        // The system voices.
        Column {
            visible: card.tts !== "kokoro" && card.tts !== "kokoro_remote"
                     && card.tts !== "elevenlabs" && card.tts !== "grok"
            width: parent.width
            GlassSettingsRow {
                objectName: "voiceLanguageRow"
                showDivider: true
                icon: "language"
                title: card.text("voiceLanguage")
                subtitle: card.choices.voiceLanguageSubtitle
                chevron: true
                onClicked: card.pickerRequested("spokenLanguage")
            }
            GlassSettingsRow {
                objectName: "voiceSelectionRow"
                showDivider: true
                icon: "record_voice_over"
                title: card.text("voiceSelection")
                subtitle: card.choices.voiceSelectionValue
                chevron: true
                onClicked: card.pickerRequested("systemVoice")
            }
        }
        Rectangle {
            x: 66
            width: parent.width - 66
            height: 1
            color: ThemeProvider.theme.outlineVariant
            opacity: 0.45
        }
        VoiceTestTile {
            objectName: "voiceTestTile"
            test: card.test
            onTapped: card.settingsModel.tapTestTile()
        }
    }
}
