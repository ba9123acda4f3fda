import QtQuick
import QtQuick.Controls
import Parvel.App

// Voice Settings: how replies are spoken and how speech is heard, the status
// of both, voice packs, listening models, cloud voices, timing and a test
// sample. Embedded in the settings hub, or pushed as a page with its header.
// VoiceSettingsModel holds the state; every picker is an adaptive sheet.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    // The picker sheet that is open ("tts", "stt", "sttLanguage", "spokenLanguage",
    // "systemVoice", "speaker", "elevenLabsVoice", "grokVoice", "elevenLabsModel").
    property string pickerKind: ""
    property string keyService: "elevenlabs"
    property bool keyChangeExisting: false
    property string snackAction: ""
    property bool advancedOpen: false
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
                GlassSettingsCard {
                    objectName: "voiceSpeakingCard"
                    width: parent.width
                    Column {
                        width: parent.width
                        GlassSettingsRow {
                            icon: "record_voice_over"
                            title: screen.text("voiceAutoRead")
                            subtitle: screen.text("voiceAutoReadSubtitle")
                            hasSwitch: true
                            checked: voice.choices.autoRead
                            onToggled: function(value) { voice.setAutoRead(value) }
                        }
                        GlassSettingsRow {
                            objectName: "voiceHowISpeakRow"
                            showDivider: true
                            icon: "volume_up"
                            title: screen.text("voiceHowISpeak")
                            subtitle: voice.choices.ttsSubtitle
                            chevron: true
                            onClicked: screen.openPicker("tts")
                        }
                        GlassSettingsRow {
                            objectName: "voiceImportPackRow"
                            visible: voice.choices.canImportVoicePacks
                            showDivider: true
                            icon: "upload_file"
                            title: screen.text("voiceImportPack")
                            subtitle: screen.text("voiceImportPackSubtitle")
                            chevron: true
                            onClicked: importPage.active = true
                        }
                        // On-device voice packs.
                        Column {
                            visible: screen.tts === "kokoro"
                            width: parent.width
                            GlassSettingsRow {
                                objectName: "voicePacksRow"
                                showDivider: true
                                icon: "library_music"
                                title: screen.text("voiceTtsLanguagePacks")
                                subtitle: voice.packs.subtitle
                                chevron: true
                                onClicked: AdaptiveModal.showAdaptiveModal(screen, packsSheetComponent, screen.sheetOptions)
                            }
                            LinearProgress {
                                visible: voice.packs.downloading
                                x: 16
                                width: parent.width - 32
                                indeterminate: !(voice.packs.progress > 0)
                                value: voice.packs.progress
                            }
                        }
                        GlassSettingsRow {
                            objectName: "voiceSpeakerRow"
                            visible: (screen.tts === "kokoro" && voice.packs.hasVoices)
                                     || screen.tts === "kokoro_remote"
                            showDivider: true
                            icon: "person"
                            title: screen.text("voiceKokoroVoice")
                            subtitle: voice.packs.speakerValue
                            chevron: true
                            onClicked: screen.openPicker("speaker")
                        }
                        // The PC voice.
                        Column {
                            visible: screen.tts === "kokoro_remote"
                            width: parent.width
                            Item {
                                width: parent.width
                                height: remoteRow.implicitHeight
                                GlassSettingsRow {
                                    id: remoteRow
                                    objectName: "voiceRemoteRow"
                                    showDivider: true
                                    icon: voice.packs.remoteConnected ? "check_circle" : "cloud_off"
                                    title: voice.packs.remoteTitle
                                    subtitle: screen.text("voiceRemoteKokoroRequiresConnect")
                                    chevron: true
                                    onClicked: voice.refreshRemoteKokoro()
                                }
                                BusyIndicator {
                                    visible: voice.packs.remoteChecking
                                    running: visible
                                    x: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 40; height: 40
                                }
                            }
                            VoiceHintRow { text: screen.text("voiceKokoroFallback") }
                        }
                        // Cloud voices.
                        Column {
                            visible: screen.tts === "elevenlabs"
                            width: parent.width
                            GlassSettingsRow {
                                objectName: "voiceElevenLabsKeyRow"
                                showDivider: true
                                icon: "key"
                                title: screen.text("voiceElevenLabsApiKey")
                                subtitle: voice.cloud.elevenLabsKeyValue
                                chevron: true
                                onClicked: screen.openKeySheet("elevenlabs", true)
                            }
                            GlassSettingsRow {
                                showDivider: true
                                icon: "tune"
                                title: screen.text("voiceElevenLabsModel")
                                subtitle: voice.cloud.elevenLabsModelValue
                                chevron: true
                                onClicked: screen.openPicker("elevenLabsModel")
                            }
                            GlassSettingsRow {
                                showDivider: true
                                icon: "record_voice_over"
                                title: screen.text("voiceElevenLabsVoice")
                                subtitle: voice.cloud.elevenLabsVoiceValue
                                chevron: true
                                onClicked: voice.requestCloudVoicePicker("elevenlabs")
                            }
                            VoiceHintRow { text: screen.text("voiceElevenLabsPrivacy") }
                        }
                        Column {
                            visible: screen.tts === "grok"
                            width: parent.width
                            GlassSettingsRow {
                                objectName: "voiceGrokKeyRow"
                                showDivider: true
                                icon: "key"
                                title: screen.text("voiceGrokApiKey")
                                subtitle: voice.cloud.grokKeyValue
                                chevron: true
                                onClicked: screen.openKeySheet("grok", true)
                            }
                            GlassSettingsRow {
                                showDivider: true
                                icon: "record_voice_over"
                                title: screen.text("voiceGrokVoice")
                                subtitle: voice.cloud.grokVoiceValue
                                chevron: true
                                onClicked: voice.requestCloudVoicePicker("grok")
                            }
                            VoiceHintRow { text: screen.text("voiceGrokPrivacy") }
                        }
                        // The system voices.
                        Column {
                            visible: screen.tts !== "kokoro" && screen.tts !== "kokoro_remote"
                                     && screen.tts !== "elevenlabs" && screen.tts !== "grok"
                            width: parent.width
                            GlassSettingsRow {
                                objectName: "voiceLanguageRow"
                                showDivider: true
                                icon: "language"
                                title: screen.text("voiceLanguage")
                                subtitle: voice.choices.voiceLanguageSubtitle
                                chevron: true
                                onClicked: screen.openPicker("spokenLanguage")
                            }
                            GlassSettingsRow {
                                objectName: "voiceSelectionRow"
                                showDivider: true
                                icon: "record_voice_over"
                                title: screen.text("voiceSelection")
                                subtitle: voice.choices.voiceSelectionValue
                                chevron: true
                                onClicked: screen.openPicker("systemVoice")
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
                            test: voice.test
                            onTapped: voice.tapTestTile()
                        }
                    }
                }

                VoiceSectionTitle { text: screen.plain("voiceStatusListening") }
                GlassSettingsCard {
                    objectName: "voiceListeningCard"
                    width: parent.width
                    Column {
                        width: parent.width
                        GlassSettingsRow {
                            icon: "translate"
                            title: screen.text("voiceSttLanguage")
                            subtitle: voice.choices.sttLanguageSubtitle
                            chevron: true
                            onClicked: screen.openPicker("sttLanguage")
                        }
                        GlassSettingsRow {
                            objectName: "voiceHowIHearYouRow"
                            showDivider: true
                            icon: "hearing"
                            title: screen.text("voiceHowIHearYou")
                            subtitle: voice.choices.sttSubtitle
                            chevron: true
                            onClicked: screen.openPicker("stt")
                        }
                        Column {
                            visible: voice.choices.effectiveStt === "whisper"
                            width: parent.width
                            Item {
                                width: parent.width
                                height: modelRow.implicitHeight
                                GlassSettingsRow {
                                    id: modelRow
                                    objectName: "voiceListeningModelRow"
                                    showDivider: true
                                    icon: "graphic_eq"
                                    title: screen.text("voiceListeningModel")
                                    subtitle: voice.whisper.rowSubtitle
                                    chevron: true
                                    onClicked: AdaptiveModal.showAdaptiveModal(screen, whisperSheetComponent,
                                                                               screen.sheetOptions)
                                }
                                ToolButton {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 44
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 36; height: 36
                                    ToolTip.visible: hovered
                                    ToolTip.text: screen.text("voiceAboutModelSizes")
                                    onClicked: screen.showSizeInfo()
                                    AppIcon { anchors.centerIn: parent; name: "info"; size: 18; color: ThemeProvider.theme.primary }
                                }
                            }
                            Column {
                                visible: voice.whisper.downloading
                                x: 16
                                width: parent.width - 32
                                spacing: 6
                                bottomPadding: 8
                                Text {
                                    text: screen.text("voiceWhisperDownloading")
                                    color: ThemeProvider.theme.onSurfaceVariant
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodySmall
                                }
                                LinearProgress {
                                    width: parent.width
                                    indeterminate: !(voice.whisper.progress > 0)
                                    value: voice.whisper.progress
                                }
                            }
                            VoiceHintRow { visible: voice.whisper.systemFallback; text: screen.text("voiceWhisperFallback") }
                        }
                        GlassSettingsRow {
                            showDivider: true
                            icon: "send"
                            title: screen.text("voiceAutoSend")
                            subtitle: screen.text("voiceAutoSendSubtitle")
                            hasSwitch: true
                            checked: voice.choices.autoSend
                            onToggled: function(value) { voice.setAutoSend(value) }
                        }
                    }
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
                GlassSettingsCard {
                    objectName: "voiceAdvancedCard"
                    visible: voice.advanced.shown
                    width: parent.width
                    Column {
                        width: parent.width
                        GlassSettingsRow {
                            objectName: "voiceAdvancedToggle"
                            icon: "tune"
                            title: "Speed, timing & models"
                            subtitle: "Optional fine-tuning — defaults work for most people"
                            expand: true
                            onClicked: screen.advancedOpen = !screen.advancedOpen
                        }
                        Repeater {
                            model: screen.advancedOpen ? voice.advanced.rows : []
                            delegate: Column {
                                id: advancedRow
                                required property string modelData
                                width: parent ? parent.width : 0
                                Rectangle {
                                    x: 66
                                    width: parent.width - 66
                                    height: 1
                                    color: ThemeProvider.theme.outlineVariant
                                    opacity: 0.45
                                }
                                DesktopSliderField {
                                    visible: advancedRow.modelData === "speed"
                                    icon: "speed"
                                    label: screen.text("voiceKokoroSpeed")
                                    valueText: voice.advanced.speedLabel
                                    value: voice.advanced.speed
                                    minimum: 0.5; maximum: 2.0; divisions: 30
                                    onMoved: function(value) { voice.setSpeed(value) }
                                }
                                DesktopSliderField {
                                    visible: advancedRow.modelData === "rate"
                                    icon: "speed"
                                    label: screen.text("voiceSpeechRate")
                                    valueText: voice.advanced.rateLabel
                                    value: voice.advanced.rate
                                    minimum: 0; maximum: 1; divisions: 20
                                    onMoved: function(value) { voice.setSpeechRate(value) }
                                }
                                DesktopSliderField {
                                    visible: advancedRow.modelData === "pitch"
                                    icon: "graphic_eq"
                                    label: screen.text("voicePitch")
                                    valueText: voice.advanced.pitchLabel
                                    value: voice.advanced.pitch
                                    minimum: 0.5; maximum: 2.0; divisions: 30
                                    onMoved: function(value) { voice.setPitch(value) }
                                }
                                DesktopSliderField {
                                    visible: advancedRow.modelData === "pause"
                                    icon: "hourglass_bottom"
                                    label: screen.text("voicePauseBeforeSend")
                                    description: screen.text("voicePauseBeforeSendSubtitle")
                                    valueText: voice.advanced.pauseLabel
                                    value: voice.advanced.pause
                                    minimum: 1; maximum: 120; divisions: 119
                                    onMoved: function(value) { voice.setPauseSeconds(value) }
                                }
                                DesktopSliderField {
                                    visible: advancedRow.modelData === "listen"
                                    icon: "timer"
                                    label: screen.text("voiceListeningLimit")
                                    description: screen.text("voiceListeningLimitSubtitle")
                                    valueText: voice.advanced.listenLabel
                                    value: voice.advanced.listen
                                    minimum: 15; maximum: 300; divisions: 57
                                    onMoved: function(value) { voice.setListenSeconds(value) }
                                }
                                VoiceDangerRow {
                                    visible: advancedRow.modelData === "deletePacks"
                                    title: screen.text("voiceKokoroDeleteModel")
                                    onTapped: screen.confirmDelete("allPacks", "")
                                }
                                VoiceDangerRow {
                                    visible: advancedRow.modelData === "deleteWhisper"
                                    title: screen.text("voiceWhisperDeleteModel")
                                    onTapped: screen.confirmDelete("whisper", "")
                                }
                            }
                        }
                    }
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
