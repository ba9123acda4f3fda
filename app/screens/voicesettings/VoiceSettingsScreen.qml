import QtQuick
import QtQuick.Controls
import Parvel.App

// Voice Settings: how replies are spoken and how speech is heard, the status
// of both, voice packs, listening models, cloud voices, timing and a test
// sample. Embedded in the settings hub, or pushed as a page with its header.
// VoiceSettingsModel holds the state; every picker is an adaptive sheet. The
// speaking, listening and advanced cards are VoiceSpeakingCard,
// VoiceListeningCard and VoiceAdvancedCard; the screen opens what they ask for.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    // The picker sheet that is open ("tts", "stt", "sttLanguage", "spokenLanguage",
    // "systemVoice", "speaker", "elevenLabsVoice", "grokVoice", "elevenLabsModel").
    property string pickerKind: ""
    property string keyService: "elevenlabs"
    property bool keyChangeExisting: false
    property string snackAction: ""
    readonly property string tts: voice.choices.ttsProvider
    readonly property var sheetOptions: ({ showDragHandle: true, dialogMaxWidth: 560,
                                           backgroundColor: ThemeProvider.theme.surface })
    property alias settingsModel: voice
    title: AppLocalizations.current.text("voiceSettings")
    hasActions: true

    VoiceSettingsModel {
        id: voice
        settingsProvider: screen.settingsProvider
        onSnack: function(text) { GlassToast.show("info", text) }
        onPersistentSnack: function(text, action) {
            screen.snackAction = action
            snackBar.show(text, AppLocalizations.current.text("download"))
        }
        onCloudVoicePickerReady: function(service) {
            screen.openPicker(service === "elevenlabs" ? "elevenLabsVoice" : "grokVoice")
        }
    }
    Component.onCompleted: voice.start()

    function text(key) { return AppLocalizations.current.text(key) }
    // A title without the trailing ellipsis some catalogue texts carry.
    function plain(key) { return text(key).replace(/[…\s]+$/, "") }

    function openPicker(kind) {
        if (kind === "systemVoice" && !voice.canPickSystemVoice()) return
        screen.pickerKind = kind
        AdaptiveModal.showAdaptiveModal(screen, pickerComponent, screen.sheetOptions)
    }
    function openKeySheet(service, changeExisting) {
        screen.keyService = service
        screen.keyChangeExisting = changeExisting
        AdaptiveModal.showAdaptiveModal(screen, keySheetComponent, screen.sheetOptions)
    }
    function pickerTitle(kind) {
        switch (kind) {
        case "tts": return text("voiceEngineTitle")
        case "stt": return text("voiceHowIHearYou")
        case "sttLanguage": return text("voiceRecognitionLanguage")
        case "spokenLanguage": return text("voiceSpokenReplyLanguage")
        case "systemVoice": return text("voiceTtsSystemVoice")
        case "speaker": return text("voiceChooseAVoice")
        case "elevenLabsVoice": return text("voiceElevenLabsVoice")
        case "grokVoice": return text("voiceGrokVoice")
        case "elevenLabsModel": return text("voiceElevenLabsModel")
        }
        return ""
    }
    function pickerSubtitle(kind) {
        switch (kind) {
        case "tts": return text("voiceEngineSubtitle")
        case "stt": return voice.sttPickerSubtitle()
        case "sttLanguage": return text("voiceRecognitionLanguageSubtitle")
        case "spokenLanguage": return text("voiceSpokenReplyLanguageSubtitle")
        case "systemVoice": return text("voicePickSystemVoiceSubtitle")
        case "speaker": return text("voiceChooseAVoiceSubtitle")
        }
        return ""
    }
    function pickerOptions(kind, query) {
        switch (kind) {
        case "tts": return voice.ttsProviderOptions()
        case "stt": return voice.sttProviderOptions()
        case "sttLanguage": return voice.sttLanguageOptions()
        case "spokenLanguage": return voice.spokenLanguageOptions()
        case "speaker": return voice.speakerOptions()
        case "elevenLabsVoice": return voice.cloudVoiceOptions("elevenlabs")
        case "grokVoice": return voice.cloudVoiceOptions("grok")
        case "elevenLabsModel": return voice.elevenLabsModelOptions()
        case "systemVoice": {
            const voices = voice.systemVoiceOptions(query)
            if (query.trim().length > 0) return voices
            return [{ id: "", title: text("voiceDefault"), subtitle: text("voiceUseSystemDefault"),
                      icon: "phone_iphone", selected: !voice.choices.hasVoiceName, accent: "" }].concat(voices)
        }
        }
        return []
    }
    function pickerChoose(kind, id) {
        switch (kind) {
        case "tts": {
            const keySheet = voice.chooseTtsProvider(id)
            if (keySheet.length > 0) Qt.callLater(screen.openKeySheet, keySheet, false)
            return
        }
        case "stt": voice.chooseSttProvider(id); return
        case "sttLanguage": voice.chooseSttLanguage(id); return
        case "spokenLanguage": voice.chooseSpokenLanguage(id); return
        case "systemVoice": voice.chooseSystemVoice(id); return
        case "speaker": voice.chooseSpeaker(parseInt(id)); return
        case "elevenLabsVoice": voice.chooseCloudVoice("elevenlabs", id); return
        case "grokVoice": voice.chooseCloudVoice("grok", id); return
        case "elevenLabsModel": voice.chooseElevenLabsModel(id); return
        }
    }
    function confirmDelete(kind, argument) {
        const prompt = kind === "language" ? voice.deleteLanguagePrompt(argument)
                     : kind === "allPacks" ? voice.deleteAllPacksPrompt()
                     : { title: text("voiceRemoveListeningModelTitle"), message: text("voiceRemoveListeningModelBody"),
                         confirm: text("removeLabel") }
        screen.confirmKind = kind
        screen.confirmArgument = argument
        screen.confirmPrompt = prompt
        AdaptiveModal.showAdaptiveModal(screen, confirmComponent, { dialogMaxWidth: 440, dialogBorderRadius: 22,
                                                                    backgroundColor: ThemeProvider.theme.surface })
    }

    Component {
        id: pickerComponent
        VoiceOptionSheet {
            id: picker
            title: screen.pickerTitle(screen.pickerKind)
            subtitle: screen.pickerSubtitle(screen.pickerKind)
            searchable: screen.pickerKind === "systemVoice"
            emptyText: screen.pickerKind === "systemVoice" ? screen.text("tryDifferentSearch") : ""
            options: screen.pickerOptions(screen.pickerKind, picker.query)
            onChosen: function(id) {
                screen.pickerChoose(screen.pickerKind, id)
                picker.close(id)
            }
        }
    }
    Component {
        id: keySheetComponent
        VoiceKeySheet {
            voice: screen.settingsModel
            service: screen.keyService
            changeExisting: screen.keyChangeExisting
        }
    }
    Component {
        id: whisperSheetComponent
        VoiceWhisperSheet {
            voice: screen.settingsModel
            onSizeInfoRequested: screen.showSizeInfo()
        }
    }
    Component {
        id: packsSheetComponent
        VoicePacksSheet {
            voice: screen.settingsModel
            onDeleteRequested: function(id) { screen.confirmDelete("language", id) }
        }
    }

    Flickable {
        id: scroller
        objectName: "voiceSettingsScroll"
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        DesktopSettingsForm {
            id: form
            width: parent.width
            maximumWidth: 720
            implicitHeight: body.implicitHeight + 36
            Column {
                id: body
                x: form.wide ? 0 : 16
                y: form.wide ? 12 : 20
                width: parent.width - 2 * x
                spacing: 12

                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: screen.text("voiceSettingsIntro")
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                }

                VoiceSectionTitle { text: screen.text("statusLabel") }
                Row {
                    width: parent.width
                    spacing: 10
                    VoiceStatusChip {
                        objectName: "voiceSpeakingChip"
                        width: (parent.width - 10) / 2
                        icon: "graphic_eq"
                        label: screen.text("voiceSectionSpeaking")
                        value: voice.status.speakingValue
                        ready: voice.status.speakingReady
                        onTapped: voice.tapSpeakingChip()
                    }
                    VoiceStatusChip {
                        objectName: "voiceListeningChip"
                        width: (parent.width - 10) / 2
                        icon: "mic"
                        label: screen.plain("voiceStatusListening")
                        value: voice.status.listeningValue
                        ready: voice.status.listeningReady
                        onTapped: voice.tapListeningChip()
                    }
                }

                VoiceSectionTitle { text: screen.text("voiceSectionSpeaking") }
                VoiceSpeakingCard {
                    objectName: "voiceSpeakingCard"
                    width: parent.width
                    settingsModel: voice
                    choices: voice.choices
                    packs: voice.packs
                    cloud: voice.cloud
                    test: voice.test
                    onPickerRequested: function(kind) { screen.openPicker(kind) }
                    onKeySheetRequested: function(service) { screen.openKeySheet(service, true) }
                    onPacksSheetRequested: AdaptiveModal.showAdaptiveModal(screen, packsSheetComponent, screen.sheetOptions)
                    onImportRequested: importPage.active = true
                }

                VoiceSectionTitle { text: screen.plain("voiceStatusListening") }
                VoiceListeningCard {
                    objectName: "voiceListeningCard"
                    width: parent.width
                    settingsModel: voice
                    choices: voice.choices
                    whisper: voice.whisper
                    onPickerRequested: function(kind) { screen.openPicker(kind) }
                    onWhisperSheetRequested: AdaptiveModal.showAdaptiveModal(screen, whisperSheetComponent, screen.sheetOptions)
                    onSizeInfoRequested: screen.showSizeInfo()
                }

                VoiceSectionTitle { text: screen.text("voiceSectionConversation") }
                GlassSettingsCard {
                    width: parent.width
                    GlassSettingsRow {
                        icon: "forum"
                        title: screen.text("voiceContinuousConversation")
                        subtitle: screen.text("voiceContinuousConversationSubtitle")
                        hasSwitch: true
                        checked: voice.choices.continuous
                        onToggled: function(value) { voice.setContinuousConversation(value) }
                    }
                }

                VoiceSectionTitle {
                    visible: voice.advanced.shown
                    text: "Advanced options"
                }
                VoiceAdvancedCard {
                    objectName: "voiceAdvancedCard"
                    visible: voice.advanced.shown
                    width: parent.width
                    settingsModel: voice
                    advanced: voice.advanced
                    onDeleteRequested: function(kind) { screen.confirmDelete(kind, "") }
                }

                Rectangle {
                    width: parent.width
                    height: tipColumn.implicitHeight + 28
                    radius: 20
                    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                   ThemeProvider.theme.primary.b, ThemeProvider.theme.dark ? 0.12 : 0.08)
                    AppIcon {
                        id: bulb
                        x: 16; y: 14
                        name: "lightbulb"
                        size: 22
                        color: ThemeProvider.theme.primary
                    }
                    Column {
                        id: tipColumn
                        x: bulb.x + bulb.width + 12
                        y: 14
                        width: parent.width - x - 16
                        spacing: 4
                        Text {
                            text: screen.text("voiceQuickTip")
                            color: ThemeProvider.theme.onSurface
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyMedium
                            font.weight: Font.Bold
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: screen.text("voiceQuickTipBody")
                            color: ThemeProvider.theme.onSurfaceVariant
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall + 1
                        }
                    }
                }
            }
        }
    }

    VoiceSnackBar {
        id: snackBar
        objectName: "voiceSnackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        onActionTriggered: if (screen.snackAction === "downloadWhisper") voice.startWhisperDownload("")
    }

    // The question before something is deleted, and the note on model sizes.
    property string confirmKind: ""
    property string confirmArgument: ""
    property var confirmPrompt: ({})
    Component {
        id: confirmComponent
        VoiceConfirmPanel {
            title: screen.confirmPrompt.title ?? ""
            message: screen.confirmPrompt.message ?? ""
            confirmText: screen.confirmPrompt.confirm ?? ""
            cancelText: screen.text("cancel")
            onConfirmed: {
                if (screen.confirmKind === "language") voice.confirmDeleteKokoroLanguage(screen.confirmArgument)
                else if (screen.confirmKind === "allPacks") voice.confirmDeleteKokoroModel()
                else if (screen.confirmKind === "whisper") voice.confirmDeleteWhisperModel()
            }
        }
    }
    Component {
        id: sizeInfoComponent
        VoiceConfirmPanel {
            title: screen.text("voiceWhisperSizeInfoTitle")
            message: screen.text("voiceWhisperSizeInfoBody")
        }
    }
    function showSizeInfo() {
        AdaptiveModal.showAdaptiveModal(screen, sizeInfoComponent, { dialogMaxWidth: 440, dialogBorderRadius: 22,
                                                                     backgroundColor: ThemeProvider.theme.surface })
    }
    // The moderators' import page, over the screen.
    Loader {
        id: importPage
        objectName: "voiceImportPage"
        parent: screen
        anchors.fill: parent
        active: false
        z: 10
        sourceComponent: AdminVoiceImportScreen { onBack: importPage.active = false }
    }
}
