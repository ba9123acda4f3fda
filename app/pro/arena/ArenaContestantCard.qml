import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One contestant of a race: name, status, live figures and the answer.
Rectangle {
    id: card
    required property string contestantId
    required property string displayName
    required property string providerLabel
    required property string modelSummary
    required property color contestantColor
    required property string status
    required property string content
    required property string reasoning
    required property string errorText
    required property string tps
    required property string ttft
    required property string load
    required property string tokens
    required property string promptProgress
    required property bool isWinner
    required property bool isPick
    property bool finished: false
    signal picked(string id)
    readonly property var theme: ThemeProvider.theme

    color: "transparent"
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: card.theme.surfaceContainer
            border.width: card.isWinner ? 2 : 1
            border.color: card.isWinner ? card.contestantColor : card.theme.outlineVariant
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    Rectangle { width: 12; height: 12; radius: 6; color: card.contestantColor }
                    Text {
                        Layout.fillWidth: true
                        text: card.displayName + (card.isWinner ? "  🏆" : "")
                        elide: Text.ElideRight
                        font.family: card.theme.fontFamily
                        font.bold: true
                        font.pixelSize: card.theme.bodyLarge
                        color: card.theme.onSurface
                    }
                    Text {
                        text: card.status === "pending" ? "Queued"
                              : card.status === "streaming" ? ("…" + (card.promptProgress.length > 0 ? " " + card.promptProgress : ""))
                              : card.status === "done" ? "✓" : card.status === "error" ? "!" : "⊘"
                        font.family: card.theme.fontFamily
                        font.pixelSize: card.theme.bodySmall
                        color: card.status === "error" ? card.theme.error : card.theme.onSurfaceVariant
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: card.providerLabel + (card.modelSummary !== card.providerLabel ? " · " + card.modelSummary : "")
                    elide: Text.ElideRight
                    font.family: card.theme.fontFamily
                    font.pixelSize: card.theme.bodySmall
                    color: card.theme.onSurfaceVariant
                }
                RowLayout {
                    Layout.fillWidth: true
                    Repeater {
                        model: [["Speed", card.tps], ["First token", card.ttft], ["Load", card.load], ["Tokens", card.tokens]]
                        delegate: ColumnLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            Text {
                                text: modelData[1]
                                font.family: card.theme.fontFamily
                                font.bold: true
                                font.pixelSize: card.theme.bodyMedium
                                color: card.theme.onSurface
                            }
                            Text {
                                text: modelData[0]
                                font.family: card.theme.fontFamily
                                font.pixelSize: card.theme.labelSmall
                                color: card.theme.onSurfaceVariant
                            }
                        }
                    }
                }
                Flickable {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentHeight: card.status === "error" ? failure.implicitHeight : answer.height
                    Text {
                        id: failure
                        visible: card.status === "error"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: card.errorText.length > 0 ? card.errorText : "Failed to respond"
                        font.family: card.theme.fontFamily
                        font.pixelSize: card.theme.bodyMedium
                        color: card.theme.error
                    }
                    // The chat's own answer renderer: a growing answer costs only
                    // its newest block per frame, so four streams keep the screen smooth.
                    MessageContent {
                        id: answer
                        visible: card.status !== "error"
                        width: parent.width
                        text: card.content.trim().length === 0 && card.status === "streaming" ? "Thinking…" : card.content
                        role: "assistant"
                        isStreaming: card.status === "streaming"
                        fullWidth: true
                        textColor: card.theme.onSurface
                        fontSize: card.theme.bodyMedium
                        fontFamily: card.theme.fontFamily
                    }
                }
            }
        }
        Button {
            visible: card.finished
            Layout.fillWidth: true
            text: card.isPick ? "Your best answer" : "Mark as best answer"
            highlighted: card.isPick
            onClicked: card.picked(card.contestantId)
        }
    }
}
