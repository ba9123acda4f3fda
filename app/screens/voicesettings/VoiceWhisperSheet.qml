import QtQuick
import QtQuick.Controls
import Parvel.App

// The listening model sheet: the six Whisper models (choose, download, a
// check once ready), the selected download's progress, its download button
// and the last download error. Rows ignore taps while a download runs. The
// rows scroll; what a download shows (progress, the button, the reason it
// failed) stays in sight under them.
Item {
    id: sheet
    property var modal: null
    property VoiceSettingsModel voice: null
    signal sizeInfoRequested()
    readonly property var whisper: voice ? voice.whisper : ({})
    readonly property var rows: voice ? (voice.whisper, voice.whisperModelRows()) : []
    readonly property bool busy: whisper.downloading === true

    implicitWidth: 560
    implicitHeight: Math.min(column.implicitHeight + footer.implicitHeight + (footer.implicitHeight > 0 ? 10 : 0) + 40,
                             (Window.height > 0 ? Window.height : 800) * 0.72)

    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 20
        anchors.bottomMargin: footer.implicitHeight > 0 ? 10 : 0
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: parent.width
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, infoButton.height)
                Text {
                    id: titleText
                    width: parent.width - infoButton.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: AppLocalizations.current.text("voiceListeningModel")
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleLarge
                    font.weight: Font.Bold
                }
                ToolButton {
                    id: infoButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.current.text("voiceAboutModelSizes")
                    onClicked: sheet.sizeInfoRequested()
                    AppIcon { anchors.centerIn: parent; name: "info"; size: 20; color: ThemeProvider.theme.primary }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: AppLocalizations.current.text("voiceWhisperSizeInfoBody")
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
            Repeater {
                model: sheet.rows
                delegate: VoiceOptionCard {
                    id: card
                    required property var modelData
                    width: column.width
                    icon: "graphic_eq"
                    title: modelData.title
                    subtitle: modelData.subtitle
                    selected: modelData.selected === true
                    showMark: false
                    trailingWidth: 40
                    onTapped: if (!sheet.busy) sheet.voice.pickWhisperModel(modelData.id)
                    Item {
                        width: 40; height: 40
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        BusyIndicator {
                            visible: card.modelData.trailing === "progress"
                            running: visible
                            anchors.centerIn: parent
                            width: 26; height: 26
                        }
                        ToolButton {
                            objectName: "whisperRowDownload"
                            visible: card.modelData.trailing === "download"
                            anchors.fill: parent
                            enabled: !sheet.busy
                            ToolTip.visible: hovered
                            ToolTip.text: AppLocalizations.current.text("download")
                            onClicked: sheet.voice.startWhisperDownload(card.modelData.id)
                            AppIcon { anchors.centerIn: parent; name: "download"; size: 22; color: ThemeProvider.theme.primary }
                        }
                        AppIcon {
                            visible: card.modelData.trailing === "check"
                            anchors.centerIn: parent
                            name: "check_circle"
                            size: 22
                            color: AppPalette.success
                        }
                    }
                }
            }
        }
    }
    Column {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        spacing: 10
        Column {
            visible: sheet.whisper.selectionDownloading === true
            width: parent.width
            spacing: 6
            topPadding: 4
            Text {
                text: sheet.whisper.progressTitle ?? ""
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.Bold
            }
            LinearProgress {
                width: parent.width
                implicitHeight: 6
                indeterminate: !(sheet.whisper.progress > 0)
                value: sheet.whisper.progress ?? 0
            }
            Text {
                text: sheet.whisper.percentText ?? ""
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
        }
        Button {
            objectName: "whisperDownloadButton"
            visible: sheet.whisper.showDownloadButton === true
            width: parent.width
            height: 48
            highlighted: true
            enabled: !sheet.busy
            text: sheet.whisper.downloadButtonText ?? ""
            onClicked: sheet.voice.startWhisperDownload("")
        }
        Text {
            id: errorText
            objectName: "whisperSheetError"
            visible: (sheet.whisper.error ?? "").length > 0
            // The reason comes last, under the rows and the button.
            width: parent.width
            wrapMode: Text.Wrap
            text: sheet.whisper.error ?? ""
            color: ThemeProvider.theme.error
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
}
