import QtQuick
import QtQuick.Controls
import Parvel.App

// The listening card of the voice settings screen: the recognition language,
// the engine, the Whisper model with its download, and auto-send.
GlassSettingsCard {
    id: card
    property VoiceSettingsModel settingsModel: null
    property voiceChoicesView choices
    property voiceWhisperView whisper
    signal pickerRequested(string kind)
    signal whisperSheetRequested()
    signal sizeInfoRequested()

    function text(key) { return AppLocalizations.current.text(key) }

    Column {
        width: parent.width
        GlassSettingsRow {
            icon: "translate"
            title: card.text("voiceSttLanguage")
            subtitle: card.choices.sttLanguageSubtitle
            chevron: true
            onClicked: card.pickerRequested("sttLanguage")
        }
        GlassSettingsRow {
            objectName: "voiceHowIHearYouRow"
            showDivider: true
            icon: "hearing"
            title: card.text("voiceHowIHearYou")
            subtitle: card.choices.sttSubtitle
            chevron: true
            onClicked: card.pickerRequested("stt")
        }
        Column {
            visible: card.choices.effectiveStt === "whisper"
            width: parent.width
            Item {
                width: parent.width
                height: modelRow.implicitHeight
                GlassSettingsRow {
                    id: modelRow
                    objectName: "voiceListeningModelRow"
                    showDivider: true
                    icon: "graphic_eq"
                    title: card.text("voiceListeningModel")
                    subtitle: card.whisper.rowSubtitle
                    chevron: true
                    onClicked: card.whisperSheetRequested()
                }
                ToolButton {
                    anchors.right: parent.right
                    anchors.rightMargin: 44
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 36
                    ToolTip.visible: hovered
                    ToolTip.text: card.text("voiceAboutModelSizes")
                    onClicked: card.sizeInfoRequested()
                    AppIcon { anchors.centerIn: parent; name: "info"; size: 18; color: ThemeProvider.theme.primary }
                }
            }
            Column {
                visible: card.whisper.downloading
                x: 16
                width: parent.width - 32
                spacing: 6
                bottomPadding: 8
                Text {
                    text: card.text("voiceWhisperDownloading")
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
                LinearProgress {
                    width: parent.width
                    indeterminate: !(card.whisper.progress > 0)
                    value: card.whisper.progress
                }
            }
            VoiceHintRow { visible: card.whisper.systemFallback; text: card.text("voiceWhisperFallback") }
        }
        GlassSettingsRow {
            showDivider: true
            icon: "send"
            title: card.text("voiceAutoSend")
            subtitle: card.text("voiceAutoSendSubtitle")
            hasSwitch: true
            checked: card.choices.autoSend
            onToggled: function(value) { card.settingsModel.setAutoSend(value) }
        }
    }
}
