import QtQuick
import QtQuick.Controls
import Parvel.App

// The advanced card of the voice settings screen: folded by default; open, it
// shows the sliders the engine has and the rows that delete downloaded models.
GlassSettingsCard {
    id: card
    property VoiceSettingsModel settingsModel: null
    property voiceAdvancedView advanced
    property bool open: false
    // "allPacks" or "whisper".
    signal deleteRequested(string kind)

    function text(key) { return AppLocalizations.current.text(key) }

    Column {
        width: parent.width
        GlassSettingsRow {
            objectName: "voiceAdvancedToggle"
            icon: "tune"
            title: "Speed, timing & models"
            subtitle: "Optional fine-tuning — defaults work for most people"
            expand: true
            onClicked: card.open = !card.open
        }
        Repeater {
            model: card.open ? card.advanced.rows : []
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
                    label: card.text("voiceKokoroSpeed")
                    valueText: card.advanced.speedLabel
                    value: card.advanced.speed
                    minimum: 0.5; maximum: 2.0; divisions: 30
                    onMoved: function(value) { card.settingsModel.setSpeed(value) }
                }
                DesktopSliderField {
                    visible: advancedRow.modelData === "rate"
                    icon: "speed"
                    label: card.text("voiceSpeechRate")
                    valueText: card.advanced.rateLabel
                    value: card.advanced.rate
                    minimum: 0; maximum: 1; divisions: 20
                    onMoved: function(value) { card.settingsModel.setSpeechRate(value) }
                }
                DesktopSliderField {
                    visible: advancedRow.modelData === "pitch"
                    icon: "graphic_eq"
                    label: card.text("voicePitch")
                    valueText: card.advanced.pitchLabel
                    value: card.advanced.pitch
                    minimum: 0.5; maximum: 2.0; divisions: 30
                    onMoved: function(value) { card.settingsModel.setPitch(value) }
                }
                DesktopSliderField {
                    visible: advancedRow.modelData === "pause"
                    icon: "hourglass_bottom"
                    label: card.text("voicePauseBeforeSend")
                    description: card.text("voicePauseBeforeSendSubtitle")
                    valueText: card.advanced.pauseLabel
                    value: card.advanced.pause
                    minimum: 1; maximum: 120; divisions: 119
                    onMoved: function(value) { card.settingsModel.setPauseSeconds(value) }
                }
                DesktopSliderField {
                    visible: advancedRow.modelData === "listen"
                    icon: "timer"
                    label: card.text("voiceListeningLimit")
                    description: card.text("voiceListeningLimitSubtitle")
                    valueText: card.advanced.listenLabel
                    value: card.advanced.listen
                    minimum: 15; maximum: 300; divisions: 57
                    onMoved: function(value) { card.settingsModel.setListenSeconds(value) }
                }
                VoiceDangerRow {
                    visible: advancedRow.modelData === "deletePacks"
                    title: card.text("voiceKokoroDeleteModel")
                    onTapped: card.deleteRequested("allPacks")
                }
                VoiceDangerRow {
                    visible: advancedRow.modelData === "deleteWhisper"
                    title: card.text("voiceWhisperDeleteModel")
                    onTapped: card.deleteRequested("whisper")
                }
            }
        }
    }
}
