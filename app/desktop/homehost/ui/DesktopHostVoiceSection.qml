import QtQuick
import QtQuick.Controls
import Parvel.App

// Sharing the Kokoro speech server, with the voice pack's download.
Column {
    id: section
    property DesktopHostScreenModel model: null
    readonly property bool shared: model ? model.kokoroEnabled : false
    spacing: 8
    DesktopHostSectionTitle {
        width: section.width
        title: "Voice (Kokoro TTS)"
        hint: "Same TTS packs as Voice Settings. Download languages once, then phones use them on this Wi‑Fi or over QR."
    }
    GlassSettingsCard {
        width: section.width
        Column {
            width: parent.width
            DesktopHostSwitchRow {
                objectName: "hostKokoroRow"
                width: parent.width
                icon: "record_voice_over"
                title: "Share Kokoro TTS"
                subtitle: section.model ? section.model.kokoroSubtitle : ""
                checked: section.shared
                onToggled: function(on) { if (section.model) section.model.setShareKokoro(on) }
            }
            Column {
                visible: section.shared && (section.model ? section.model.kokoroDownloading : false)
                x: 16
                width: parent.width - 32
                bottomPadding: 12
                spacing: 6
                ProgressBar {
                    width: parent.width
                    value: section.model ? section.model.kokoroProgress : 0
                    indeterminate: !section.model || section.model.kokoroProgress <= 0
                }
                Text {
                    text: section.model ? section.model.kokoroProgressText : ""
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
            }
            Text {
                visible: section.shared && text.length > 0
                x: 16
                width: parent.width - 32
                bottomPadding: 12
                text: section.model ? section.model.kokoroError : ""
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.error
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            Item {
                visible: section.model ? section.model.showKokoroDownload : false
                width: parent.width
                height: visible ? download.implicitHeight + 12 : 0
                ChatButton {
                    kind: "tonal"
                    id: download
                    x: 16
                    text: "Download Kokoro model"
                    onClicked: if (section.model) section.model.downloadKokoro()
                }
            }
        }
    }
}
