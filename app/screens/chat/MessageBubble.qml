import QtQuick
import Parvel.App

// One message of the chat: a coloured bubble (user messages at the end, others
// at the start), or for replies in the full-width layout a borderless block
// over the whole row. The content area is MessageContent; below it the time
// and the action row. Tool steps render nothing: they belong to the next reply.
Item {
    id: bubble
    property string messageId: ""
    property string role: "assistant"
    property string answer: ""
    property string reasoning: ""
    property string timeText: ""
    property string shortModel: ""
    property bool isStreaming: false
    property bool isFailed: false
    property bool isRetrying: false
    property bool isTrace: false
    property bool isLatestTurn: false
    property bool highlighted: false
    property bool fullWidth: true
    property bool actionsEnabled: true
    property real fontSize: 14
    property real availableWidth: width
    property var phaseLabels: []
    signal copyRequested(string text)
    signal deleteRequested()
    signal retryRequested()

    readonly property bool isUser: role === "user"
    readonly property bool fullWidthReply: fullWidth && !isUser
    readonly property bool shown: !isTrace && role !== "tool" && role !== "mcp" && (isStreaming || answer.length > 0 || reasoning.length > 0)
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color bubbleColor: isUser ? ThemeProvider.theme.userBubbleColor : ThemeProvider.theme.assistantBubbleColor
    readonly property color textColor: isUser ? ThemeProvider.theme.userBubbleTextColor
                                              : (fullWidthReply ? ThemeProvider.theme.onSurface : ThemeProvider.theme.assistantBubbleTextColor)
    readonly property real radiusFor: ThemeProvider.theme.bubbleStyle === "flat" ? 4 : ThemeProvider.theme.bubbleStyle === "pill" ? 28
                                      : ThemeProvider.theme.bubbleStyle === "tail" ? 18 : 16
    readonly property real padH: fullWidthReply ? 2 : ThemeProvider.theme.bubbleStyle === "flat" ? 12 : ThemeProvider.theme.bubbleStyle === "pill" ? 20 : 16
    readonly property real padV: fullWidthReply ? 2 : ThemeProvider.theme.bubbleStyle === "flat" ? 8 : ThemeProvider.theme.bubbleStyle === "pill" ? 12 : 10
    readonly property real maxBubbleWidth: fullWidthReply ? availableWidth : Math.max(120, availableWidth * 0.75)

    width: availableWidth
    implicitHeight: shown ? column.implicitHeight + (fullWidth ? 24 : 8) : 0
    visible: shown

    Column {
        id: column
        y: bubble.fullWidth ? 12 : 4
        width: parent.width
        spacing: 4

        Item {
            width: parent.width
            height: frame.height
            Row {
                anchors.right: bubble.isUser ? parent.right : undefined
                spacing: 6
                AppIcon {
                    visible: bubble.isUser && (bubble.isFailed || bubble.isRetrying)
                    name: bubble.isRetrying ? "sync" : "error"
                    size: 22
                    color: bubble.isRetrying ? ThemeProvider.theme.onSurfaceVariant : ThemeProvider.theme.error
                    anchors.verticalCenter: parent.verticalCenter
                    TapHandler { enabled: !bubble.isRetrying; onTapped: bubble.retryRequested() }
                }
                Rectangle {
                    id: frame
                    // As wide as the widest part needs, up to the bubble's maximum.
                    width: Math.min(bubble.maxBubbleWidth,
                                    Math.max(content.naturalWidth, phases.visible ? phases.implicitWidth : 0,
                                             dots.visible ? dots.implicitWidth : 0,
                                             footer.visible ? footer.implicitWidth : 0) + 2 * bubble.padH)
                    height: inner.implicitHeight + 2 * bubble.padV
                    radius: bubble.radiusFor
                    color: bubble.fullWidthReply ? "transparent" : bubble.bubbleColor
                    border.width: bubble.highlighted ? 2 : 0
                    border.color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.6)
                    Behavior on border.width { NumberAnimation { duration: 300 } }
                    Column {
                        id: inner
                        x: bubble.padH
                        y: bubble.padV
                        width: frame.width - 2 * bubble.padH
                        spacing: 6
                        ChatPhaseList {
                            id: phases
                            visible: bubble.fullWidthReply && bubble.isStreaming
                            labels: bubble.phaseLabels
                            fontSize: bubble.fontSize
                        }
                        MessageContent {
                            id: content
                            visible: !(bubble.fullWidthReply && bubble.isStreaming && bubble.answer.length === 0
                                       && bubble.reasoning.length === 0)
                            width: parent.width
                            text: bubble.answer
                            reasoning: bubble.reasoning
                            // Reasoning is still arriving until the answer starts.
                            reasoningStreaming: bubble.isStreaming && bubble.answer.length === 0
                            role: bubble.role
                            isStreaming: bubble.isStreaming
                            fullWidth: bubble.fullWidthReply
                            textColor: bubble.textColor
                            fontSize: bubble.fontSize
                            fontFamily: ThemeProvider.theme.fontFamily
                        }
                        TypingDots {
                            id: dots
                            visible: bubble.isStreaming && !bubble.fullWidthReply
                            color: bubble.textColor
                        }
                        Row {
                            id: footer
                            visible: !bubble.isStreaming
                            spacing: 10
                            Text {
                                visible: !bubble.fullWidth
                                text: bubble.timeText
                                font.pixelSize: 10
                                opacity: 0.7
                                color: bubble.isUser ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurfaceVariant
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                visible: !bubble.isUser && !bubble.fullWidth && bubble.shortModel.length > 0
                                text: bubble.shortModel
                                font.pixelSize: 10
                                elide: Text.ElideRight
                                color: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r, ThemeProvider.theme.onSurfaceVariant.g, ThemeProvider.theme.onSurfaceVariant.b, 0.72)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            BubbleAction {
                                visible: !bubble.isUser && bubble.answer.length > 0
                                icon: "content_copy"; label: AppLocalizations.texts.copy ?? ""; tint: bubble.textColor
                                onActivated: bubble.copyRequested(bubble.answer)
                            }
                            BubbleAction {
                                visible: bubble.actionsEnabled
                                icon: "delete"; label: AppLocalizations.texts.delete ?? ""; tint: bubble.textColor
                                onActivated: bubble.deleteRequested()
                            }
                        }
                    }
                }
            }
        }
        Text {
            visible: bubble.isUser && (bubble.isFailed || bubble.isRetrying)
            anchors.right: parent.right
            anchors.rightMargin: 4
            text: bubble.isRetrying ? (AppLocalizations.texts.messageRetrying ?? "") : (AppLocalizations.texts.messageNotDelivered ?? "")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: bubble.isRetrying ? ThemeProvider.theme.onSurfaceVariant : ThemeProvider.theme.error
            TapHandler { enabled: !bubble.isRetrying; onTapped: bubble.retryRequested() }
        }
    }
}
