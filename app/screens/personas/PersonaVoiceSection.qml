import QtQuick
import QtQuick.Controls
import Parvel.App

// Persona mode: the voice the persona speaks with (the global settings, a
// Kokoro speaker and speed, or an ElevenLabs or xAI voice).
Loader {
    id: section
    property PersonaEditorModel model: null
    active: model !== null
    sourceComponent: Column {
        width: section.width
        spacing: 6
        // Provider row.
        GlassSettingsRow {
            objectName: "voiceProviderRow"
            width: parent.width
            icon: section.model.voiceProviderIcon
            title: AppLocalizations.current.text("personaVoiceProviderLabel")
            subtitle: section.model.voiceProviderLabel
            expand: true
            onClicked: sheet.showRows(AppLocalizations.current.text("personaVoiceProviderLabel"), "provider",
                                      section.model.voiceProviderChoices().map(function(row) {
                                          return { id: row.id, title: row.label, subtitle: row.subtitle,
                                                   icon: row.icon, enabled: row.enabled, checked: row.checked }
                                      }))
        }
        // Kokoro: speaker and speed.
        Row {
            visible: section.model.voiceProvider === "kokoro"
            width: parent.width
            spacing: 4
            GlassSettingsRow {
                objectName: "kokoroSpeakerRow"
                width: parent.width - (clearSpeaker.visible ? clearSpeaker.width + 4 : 0)
                icon: "record_voice_over"
                title: AppLocalizations.current.text("personaKokoroVoiceLabel")
                subtitle: section.model.kokoroSpeakerSubtitle
                expand: true
                onClicked: {
                    const rows = [{ id: -1, title: AppLocalizations.current.text("personaKokoroVoiceGlobal"),
                                    subtitle: AppLocalizations.current.text("personaKokoroVoiceSubtitle"),
                                    icon: "settings_voice", enabled: true,
                                    checked: section.model.kokoroSpeakerId < 0 }]
                    for (const s of section.model.kokoroSpeakers)
                        rows.push({ id: s.id, title: s.name, subtitle: s.code, icon: "face", enabled: true,
                                    iconColor: s.gender === "female" ? AppPalette.materialPink : AppPalette.materialBlue,
                                    checked: s.id === section.model.kokoroSpeakerId })
                    sheet.showRows(AppLocalizations.current.text("personaKokoroVoicePickerTitle"), "speaker", rows)
                }
            }
            PersonaIconButton {
                id: clearSpeaker
                anchors.verticalCenter: parent.verticalCenter
                visible: section.model.kokoroSpeakerId >= 0
                icon: "close"
                tooltip: AppLocalizations.current.text("resetToGlobal")
                onClicked: section.model.chooseKokoroSpeaker(-1)
            }
        }
        Row {
            visible: section.model.voiceProvider === "kokoro"
            width: parent.width
            spacing: 8
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "speed"
                size: 20
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Column {
                width: parent.width - 28 - badge.width - 16
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: AppLocalizations.current.text("speedLabel")
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurface
                }
                PersonaNote { width: parent.width; text: section.model.kokoroSpeedSubtitle }
                Slider {
                    id: speedSlider
                    objectName: "kokoroSpeedSlider"
                    width: parent.width
                    from: 0.5
                    to: 2.0
                    stepSize: 0.1
                    value: section.model.kokoroSpeedPosition
                    onMoved: section.model.setKokoroSpeed(value)
                }
            }
            Text {
                id: badge
                anchors.verticalCenter: parent.verticalCenter
                text: section.model.speedLabel(speedSlider.value)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.primary
            }
        }
        Item {
            visible: section.model.voiceProvider === "kokoro" && section.model.hasKokoroSpeed
            width: parent.width
            height: resetSpeed.implicitHeight
            PersonaTextButton {
                id: resetSpeed
                objectName: "resetKokoroSpeed"
                anchors.right: parent.right
                text: AppLocalizations.current.text("resetToGlobal")
                onClicked: section.model.clearKokoroSpeed()
            }
        }
        // ElevenLabs or xAI voice.
        Row {
            visible: section.model.voiceProvider === "elevenlabs" || section.model.voiceProvider === "grok"
            width: parent.width
            spacing: 4
            GlassSettingsRow {
                objectName: "cloudVoiceRow"
                width: parent.width - (clearCloud.visible ? clearCloud.width + 4 : 0)
                icon: section.model.voiceProviderIcon
                title: AppLocalizations.current.text(section.model.voiceProvider === "grok" ? "personaGrokVoiceLabel"
                                                                                            : "personaElevenLabsVoiceLabel")
                subtitle: section.model.cloudVoiceSubtitle
                expand: true
                onClicked: section.model.loadCloudVoices()
            }
            PersonaIconButton {
                id: clearCloud
                anchors.verticalCenter: parent.verticalCenter
                visible: section.model.hasCloudVoice
                icon: "close"
                tooltip: AppLocalizations.current.text("resetToGlobal")
                onClicked: section.model.chooseCloudVoice("")
            }
        }
        Connections {
            target: section.model
            function onCloudVoicesReady(provider, rows) {
                if (provider !== section.model.voiceProvider) return
                const title = AppLocalizations.current.text(provider === "grok" ? "personaGrokVoiceLabel"
                                                                                : "personaElevenLabsVoiceLabel")
                sheet.showRows(title, "cloud", rows.map(function(row) {
                    return { id: row.id, title: row.name, subtitle: row.subtitle, icon: "record_voice_over",
                             enabled: true, checked: row.checked }
                }))
            }
        }
        PersonaVoiceSheet {
            id: sheet
            onChosen: function(kind, id) {
                if (kind === "provider") section.model.chooseVoiceProvider(id)
                else if (kind === "speaker") section.model.chooseKokoroSpeaker(id)
                else if (kind === "cloud") section.model.chooseCloudVoice(id)
            }
        }
    }
}
