import QtQuick
import QtQuick.Controls
import Parvel.App

// A transcription job in its chat bubble: its state, a player for the
// trimmed audio and its options as chips. Tints come from the bubble's
// foreground colour.
Column {
    id: card
    property string jobId: ""
    property var chatSettings: ({})
    property color foreground: ThemeProvider.theme.onSurface
    width: 320
    spacing: 8

    TranscriptionJobCardModel {
        id: cardModel
        chatSettings: card.chatSettings
        jobId: card.jobId
    }

    Text {
        text: cardModel.statusText
        color: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.72)
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall
        font.letterSpacing: 0.6
    }
    Rectangle {
        width: parent.width
        height: playerRow.implicitHeight + 16
        radius: 12
        color: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.08)
        border.color: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.12)
        Row {
            id: playerRow
            x: 8; y: 8
            width: parent.width - 16
            spacing: 8
            ToolButton {
                objectName: "transcriptionPlayButton"
                enabled: cardModel.canPlay
                text: cardModel.playing ? "\u23F8" : "\u25B6"
                palette.buttonText: card.foreground
                onClicked: cardModel.togglePlay()
            }
            Column {
                width: parent.width - 56
                spacing: 4
                Text {
                    width: parent.width
                    elide: Text.ElideRight
                    text: cardModel.title
                    color: card.foreground
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    font.weight: Font.DemiBold
                }
                LinearProgress {
                    width: parent.width
                    value: cardModel.barValue
                    barColor: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.85)
                    trackColor: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.15)
                }
                Text {
                    text: cardModel.timeLine
                    color: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.72)
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelSmall
                }
            }
        }
    }
    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            model: cardModel.chips
            delegate: Rectangle {
                required property string modelData
                width: chipText.implicitWidth + 16
                height: chipText.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.12)
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: parent.modelData
                    color: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.9)
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelSmall
                }
            }
        }
    }
    Column {
        visible: cardModel.showLiveProgress
        width: parent.width
        spacing: 4
        Text {
            text: cardModel.liveLabel
            color: Qt.rgba(card.foreground.r, card.foreground.g, card.foreground.b, 0.72)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
        }
        LinearProgress {
            width: parent.width
            value: cardModel.liveProgress
        }
    }
}
