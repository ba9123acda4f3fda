import QtQuick
import QtQuick.Controls
import Parvel.App

// One message of the chat: a coloured bubble (user messages at the end, others
// at the start), or for replies in the full-width layout a borderless block
// over the whole row. The content area is MessageContent; below it the time
// and the action row. Tool steps render nothing: they belong to the next reply.
// Parts a message does not show (the actions while a reply streams, avatars
// the look hides, pictures it has none of) are made only once they show: a
// send adds a bubble per reply in one frame.
Item {
    id: bubble
    property string messageId: ""
    // A transcription job's request message shows the job's card instead of its text.
    property string transcriptionJobId: ""
    // The open chat's settings map: a transcription job's card reads its entry.
    property var chatSettings: ({})
    property string role: "assistant"
    property string answer: ""
    // The stored text, which the edit dialog starts from.
    property string content: ""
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
    property real fontSize: 14
    property real iconSize: 14
    // Versions of a reply (0 without alternatives) and the one shown.
    property int versionCount: 0
    property int versionIndex: 0
    // Figures of a reply: statistic chips, model and runtime chips, the token line.
    property var statChips: []
    property var infoChips: []
    property string tokenLine: ""
    property bool showRuntimeInfo: false
    // Labelled actions [{value, label, icon, destructive}] (the screen decides which).
    property var actions: []
    property real availableWidth: width
    property var phaseLabels: []
    // The message's documents as chips ({id, fileName, kind, color, icon, shortLabel, detail}).
    property var fileAttachments: []
    // The message's pictures (addresses an Image loads).
    property var images: []
    // Stored paths of the pictures image generation made for this message.
    property var generatedImagePaths: []
    // The message's ComfyUI request information (empty for other pictures).
    property string comfyImageInfo: ""
    // The tool steps before a reply ([{role, content}], oldest first).
    property var toolMessages: []
    // The reply's thinking time in ms, -1 when unknown.
    property real thinkingDurationMs: -1
    // Draw the answer as plain text (low-battery mode while a reply runs).
    property bool plainText: false
    // The chat's own look (ChatScreenModel.look): colours, font, avatars.
    property var look: ({})
    // The engine whose memory changes the row under a reply shows (none: no row).
    // The group participant who wrote this reply ({name, color}), or null.
    property var speaker: null
    property ChatProvider chatProvider: null
    property SettingsProvider settingsProvider: null
    signal toolTapped(var message)
    // The reply's avatar was tapped (the list opens its persona's profile).
    signal avatarTapped()
    signal imageTapped(string address)
    signal generatedMediaTapped(string path)
    signal comfyDetailsRequested(string info)
    signal memoryRowTapped(color tint)
    signal copyRequested(string text)
    signal attachmentTapped(string attachmentId)
    signal attachmentLongPressed(string attachmentId)
    signal actionRequested(string value)
    signal versionSelected(int index)
    signal retryRequested()

    readonly property bool isUser: role === "user"
    readonly property bool fullWidthReply: fullWidth && !isUser
    // Read once per change of the answer: each script read of a long streaming
    // answer is a string the script engine counts towards its next collection.
    readonly property bool hasAnswer: answer.length > 0
    readonly property bool shown: !isTrace && role !== "tool" && role !== "mcp"
                                  && (isStreaming || hasAnswer || reasoning.length > 0 || fileAttachments.length > 0
                                      || images.length > 0 || (!isUser && toolMessages.length > 0))
    readonly property bool dark: ThemeProvider.theme.dark
    // The chat's own colours come first, then the theme's.
    readonly property color bubbleColor: isUser ? (look.userBubbleColor ?? ThemeProvider.theme.userBubbleColor)
                                                : (look.assistantBubbleColor ?? ThemeProvider.theme.assistantBubbleColor)
    readonly property color textColor: isUser ? (look.userTextColor ?? ThemeProvider.theme.userBubbleTextColor)
                                              : (look.assistantTextColor
                                                 ?? (fullWidthReply ? ThemeProvider.theme.onSurface : ThemeProvider.theme.assistantBubbleTextColor))
    readonly property string contentFont: look.fontFamily ?? ThemeProvider.theme.fontFamily
    // Avatars beside the bubble or above it (none when the settings hide them).
    readonly property bool avatarsBeside: look.avatarsBeside ?? false
    readonly property bool avatarsAbove: look.avatarsAbove ?? false
    readonly property real avatarRadius: look.avatarRadius ?? 26
    readonly property string avatarSource: isUser ? (look.userAvatar ?? "") : (look.assistantAvatar ?? "")
    // A reply's avatar: a group chat speaker's own picture (a robot on its
    // colour without one), else the chat's persona.
    readonly property var replyPersona: speaker && speaker.avatar ? speaker.avatar : (look.persona ?? null)
    readonly property bool showToolRow: !isUser && toolMessages.length > 0 && reasoning.length === 0
    readonly property real radiusFor: ThemeProvider.theme.bubbleStyle === "flat" ? 4 : ThemeProvider.theme.bubbleStyle === "pill" ? 28
                                      : ThemeProvider.theme.bubbleStyle === "tail" ? 18 : 16
    readonly property real padH: fullWidthReply ? 2 : ThemeProvider.theme.bubbleStyle === "flat" ? 12 : ThemeProvider.theme.bubbleStyle === "pill" ? 20 : 16
    readonly property real padV: fullWidthReply ? 2 : ThemeProvider.theme.bubbleStyle === "flat" ? 8 : ThemeProvider.theme.bubbleStyle === "pill" ? 12 : 10
    readonly property real maxBubbleWidth: fullWidthReply ? availableWidth - (avatarsBeside && !isUser ? avatarRadius * 2 + 8 : 0)
                                                          : Math.max(120, availableWidth * 0.75 - (avatarsBeside ? avatarRadius * 2 + 8 : 0))
    // In the full-width layout a user message shows its actions once tapped.
    readonly property bool revealGate: isUser && fullWidth
    property bool revealed: false
    // The version last shown, so a switch slides in from the side it came from.
    property int shownVersion: versionIndex
    onVersionIndexChanged: {
        slideIn.forward = versionIndex > shownVersion
        shownVersion = versionIndex
        slideIn.restart()
    }

    signal swiped(real velocity)

    // A row the list reuses for another message starts as a freshly made one:
    // what was revealed, unfolded or sliding belonged to the message before.
    function forgetViewState() {
        revealed = false
        slideIn.stop()
        slide.x = 0
        content.opacity = 1
        shownVersion = versionIndex
        content.forgetViewState()
        if (toolRow.item) toolRow.item.forgetViewState()
    }

    width: availableWidth

    ParallelAnimation {
        id: slideIn
        property bool forward: true
        NumberAnimation {
            target: slide; property: "x"; duration: 200; easing.type: Easing.OutCubic
            from: slideIn.forward ? content.width : -content.width; to: 0
        }
        NumberAnimation { target: content; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    implicitHeight: shown ? column.implicitHeight + (fullWidth ? 24 : 8) : 0
    visible: shown

    Column {
        id: column
        y: bubble.fullWidth ? 12 : 4
        width: parent.width
        spacing: 4

        // Group chats: the speaker's name in its colour (its picture is the
        // reply's avatar).
        Row {
            objectName: "speakerLine"
            visible: !bubble.isUser && bubble.speaker !== null && bubble.speaker !== undefined
            height: visible ? 24 : 0
            spacing: 6
            readonly property color accent: visible && bubble.speaker.color !== undefined
                ? Qt.rgba(((bubble.speaker.color >> 16) & 255) / 255, ((bubble.speaker.color >> 8) & 255) / 255,
                          (bubble.speaker.color & 255) / 255, 1)
                : ThemeProvider.theme.primary
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.speaker ? bubble.speaker.name : ""
                font.weight: Font.DemiBold
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: parent.accent
            }
        }

        // Avatars above: the sender's avatar on a line of its own.
        Loader {
            active: bubble.avatarsAbove
            visible: active
            width: parent.width
            height: visible ? bubble.avatarRadius * 2 : 0
            sourceComponent: Item {
                ChatAvatar {
                    // A place, not an anchor: a row the list reuses keeps the
                    // place an anchor last gave it once the anchor is taken away.
                    x: bubble.isUser ? parent.width - width : 0
                    source: bubble.avatarSource
                    radius: bubble.avatarRadius
                    isUser: bubble.isUser
                    persona: bubble.isUser ? null : bubble.replyPersona
                    TapHandler { enabled: !bubble.isUser; onTapped: bubble.avatarTapped() }
                    KeyTap { enabled: !bubble.isUser; onActivated: bubble.avatarTapped() }
                }
            }
        }

        Item {
            width: parent.width
            height: Math.max(frame.height, bubble.avatarsBeside ? bubble.avatarRadius * 2 : 0)
            Row {
                // A place, not an anchor: a user message's row reused for a
                // reply kept the place the anchor gave it, the reply drawn
                // shifted to the right and cut at the list's edge.
                x: bubble.isUser ? parent.width - width : 0
                spacing: 6
                Loader {
                    active: bubble.avatarsBeside && !bubble.isUser
                    visible: active
                    sourceComponent: ChatAvatar {
                        objectName: "assistantAvatar"
                        source: bubble.avatarSource
                        radius: bubble.avatarRadius
                        persona: bubble.replyPersona
                        TapHandler { onTapped: bubble.avatarTapped() }
                        KeyTap { onActivated: bubble.avatarTapped() }
                    }
                }
                // The delivery status of a user message not delivered: a spinner while it
                // is sent again, else the error mark that sends it again; both are named
                // for screen readers.
                Loader {
                    active: bubble.isUser && (bubble.isFailed || bubble.isRetrying)
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: bubble.isRetrying ? deliveryRetrying : deliveryFailed
                }
                Rectangle {
                    id: frame
                    objectName: "bubbleFrame_" + bubble.messageId
                    // As wide as the widest part needs, up to the bubble's maximum.
                    width: Math.min(bubble.maxBubbleWidth,
                                    Math.max(content.naturalWidth, phases.visible ? phases.implicitWidth : 0,
                                             files.visible ? files.implicitWidth : 0,
                                             pictures.visible ? pictures.implicitWidth : 0,
                                             toolRow.visible ? toolRow.implicitWidth : 0,
                                             dots.visible ? dots.implicitWidth : 0,
                                             footer.visible ? footer.implicitWidth : 0,
                                             wideBar.visible ? wideBar.implicitWidth : 0,
                                             stats.visible && stats.item ? stats.item.naturalWidth : 0,
                                             tokens.visible ? tokens.implicitWidth : 0,
                                             memoryRow.implicitWidth,
                                             transcriptionCard.visible ? transcriptionCard.implicitWidth : 0) + 2 * bubble.padH)
                    height: inner.implicitHeight + 2 * bubble.padV
                    radius: bubble.radiusFor
                    clip: slideIn.running
                    color: bubble.fullWidthReply ? "transparent" : bubble.bubbleColor
                    border.width: bubble.highlighted ? 2 : 0
                    border.color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.6)
                    Behavior on border.width { NumberAnimation { duration: 300 } }
                    // Until revealed, a tap on a user message only shows its actions.
                    MouseArea {
                        anchors.fill: parent
                        // The pictures and attachment chips above the text keep their own taps.
                        anchors.topMargin: files.visible ? bubble.padV + files.y + files.height
                                                          : pictures.visible ? bubble.padV + pictures.y + pictures.height : 0
                        z: 2
                        enabled: bubble.revealGate && !bubble.revealed
                        visible: enabled
                        cursorShape: Qt.PointingHandCursor
                        onClicked: bubble.revealed = true
                    }
                    KeyTap {
                        enabled: bubble.revealGate && !bubble.revealed
                        onActivated: bubble.revealed = true
                    }
                    // A fast sideways swipe shows the next or previous version.
                    DragHandler {
                        id: swipe
                        enabled: !bubble.isUser && bubble.versionCount > 1
                        target: null
                        yAxis.enabled: false
                        acceptedDevices: PointerDevice.TouchScreen
                        property real lastVelocity: 0
                        onCentroidChanged: if (active) lastVelocity = centroid.velocity.x
                        onActiveChanged: if (!active) bubble.swiped(lastVelocity)
                    }
                    Column {
                        id: inner
                        x: bubble.padH
                        y: bubble.padV
                        width: frame.width - 2 * bubble.padH
                        spacing: 6
                        Loader {
                            id: toolRow
                            active: bubble.showToolRow
                            visible: active
                            sourceComponent: ToolTraceRow {
                                toolMessages: bubble.toolMessages
                                textColor: bubble.textColor
                                availableWidth: bubble.maxBubbleWidth - 2 * bubble.padH
                                onToolTapped: message => bubble.toolTapped(message)
                            }
                        }
                        MessageImages {
                            id: pictures
                            objectName: "messageImages"
                            visible: bubble.images.length > 0
                            addresses: bubble.images
                            maxWidth: bubble.maxBubbleWidth - 2 * bubble.padH
                            onImageTapped: address => bubble.imageTapped(address)
                        }
                        ChatPhaseList {
                            id: phases
                            objectName: "replyPhaseList"
                            visible: bubble.fullWidthReply && bubble.isStreaming
                            labels: bubble.phaseLabels
                            fontSize: bubble.fontSize
                        }
                        Flow {
                            id: files
                            visible: bubble.fileAttachments.length > 0
                            width: parent.width
                            spacing: 8
                            Repeater {
                                model: bubble.fileAttachments
                                FileAttachmentChip {
                                    required property var modelData
                                    attachment: modelData
                                    tint: bubble.textColor
                                    onTapped: bubble.attachmentTapped(modelData.id)
                                    onLongPressed: bubble.attachmentLongPressed(modelData.id)
                                }
                            }
                        }
                        Loader {
                            id: transcriptionCard
                            active: bubble.transcriptionJobId.length > 0
                            visible: active
                            sourceComponent: TranscriptionJobCard {
                                jobId: bubble.transcriptionJobId
                                chatSettings: bubble.chatSettings
                                foreground: bubble.textColor
                                width: Math.min(320, bubble.maxBubbleWidth - 2 * bubble.padH)
                            }
                        }
                        MessageContent {
                            id: content
                            visible: bubble.transcriptionJobId.length === 0 && !(bubble.fullWidthReply && bubble.isStreaming && !bubble.hasAnswer
                                       && bubble.reasoning.length === 0)
                                     && (bubble.hasAnswer || bubble.reasoning.length > 0 || bubble.isStreaming)
                            width: parent.width
                            text: bubble.answer
                            reasoning: bubble.reasoning
                            // Reasoning is still arriving until the answer starts.
                            reasoningStreaming: bubble.isStreaming && !bubble.hasAnswer && bubble.thinkingDurationMs < 0
                            thinkingDurationMs: bubble.isUser ? -1 : bubble.thinkingDurationMs
                            // With reasoning the steps show in its panel's header instead.
                            toolMessages: bubble.isUser || bubble.reasoning.length === 0 ? [] : bubble.toolMessages
                            plainText: bubble.plainText && !bubble.isUser
                            role: bubble.role
                            isStreaming: bubble.isStreaming
                            fullWidth: bubble.fullWidthReply
                            textColor: bubble.textColor
                            fontSize: bubble.fontSize
                            fontFamily: bubble.contentFont
                            onToolTapped: message => bubble.toolTapped(message)
                            transform: Translate { id: slide }
                        }
                        Loader {
                            active: bubble.generatedImagePaths.length > 0
                            visible: active && item !== null && item.items.length > 0
                            sourceComponent: GeneratedImageDisplay {
                                objectName: "generatedImages"
                                width: Math.min(implicitWidth, bubble.maxBubbleWidth - 2 * bubble.padH)
                                height: implicitHeight
                                paths: bubble.generatedImagePaths
                                onMediaTapped: path => bubble.generatedMediaTapped(path)
                            }
                        }
                        Loader {
                            active: bubble.comfyImageInfo.length > 0 && bubble.generatedImagePaths.length > 0
                            visible: active
                            sourceComponent: ComfyUiDetailsButton {
                                objectName: "comfyUiDetailsButton"
                                info: bubble.comfyImageInfo
                                tint: bubble.isUser ? bubble.textColor : ThemeProvider.theme.onSurfaceVariant
                                onOpened: info => bubble.comfyDetailsRequested(info)
                            }
                        }
                        Loader {
                            id: dots
                            active: bubble.isStreaming && !bubble.fullWidthReply
                            visible: active
                            sourceComponent: ThinkingDots {
                                dotColor: bubble.textColor
                            }
                        }
                        Loader {
                            id: footer
                            active: !bubble.isStreaming && !bubble.fullWidthReply && (!bubble.revealGate || bubble.revealed)
                            visible: active
                            sourceComponent: Row {
                                spacing: 10
                                Text {
                                    visible: !bubble.fullWidth
                                    text: bubble.timeText
                                    font.pixelSize: ThemeProvider.theme.labelSmall - 1
                                    opacity: 0.7
                                    // The bubble's own text colour: a theme's user bubble need not be the primary colour.
                                    color: bubble.isUser ? bubble.textColor : ThemeProvider.theme.onSurfaceVariant
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                MessageActionRow {
                                    objectName: "messageActionRow"
                                    actions: bubble.actions
                                    versionCount: bubble.isUser ? 0 : bubble.versionCount
                                    versionIndex: bubble.versionIndex
                                    copyText: bubble.isUser ? "" : bubble.answer
                                    readAloud: !bubble.isUser && bubble.role === "assistant"
                                    modelLabel: bubble.isUser ? "" : bubble.shortModel
                                    tint: bubble.textColor
                                    iconSize: bubble.iconSize
                                    chatProvider: bubble.chatProvider
                                    settingsProvider: bubble.settingsProvider
                                    messageId: bubble.messageId
                                    onCopyRequested: function(text) { bubble.copyRequested(text) }
                                    onActionChosen: function(value) { bubble.actionRequested(value) }
                                    onVersionSelected: function(index) { bubble.versionSelected(index) }
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        Loader {
                            id: wideBar
                            active: bubble.fullWidthReply && !bubble.isStreaming
                            visible: active && item !== null && item.hasContent
                            sourceComponent: FullWidthReplyBar {
                                objectName: "fullWidthReplyBar"
                                topPadding: 10
                                actions: bubble.actions
                                versionCount: bubble.versionCount
                                versionIndex: bubble.versionIndex
                                copyText: bubble.answer
                                isLatestTurn: bubble.isLatestTurn
                                tint: bubble.textColor
                                iconSize: bubble.iconSize
                                chatProvider: bubble.chatProvider
                                settingsProvider: bubble.settingsProvider
                                messageId: bubble.messageId
                                onCopyRequested: function(text) { bubble.copyRequested(text) }
                                onActionChosen: function(value) { bubble.actionRequested(value) }
                                onVersionSelected: function(index) { bubble.versionSelected(index) }
                            }
                        }
                        Loader {
                            id: stats
                            active: !bubble.isUser && !bubble.isStreaming && bubble.showRuntimeInfo
                            visible: active && item !== null && item.hasContent
                            width: parent.width
                            sourceComponent: MessageStatsBlock {
                                statChips: bubble.statChips
                                infoChips: bubble.infoChips
                                tint: bubble.textColor
                            }
                        }
                        Text {
                            id: tokens
                            objectName: "tokenLine"
                            visible: !bubble.isUser && !bubble.isStreaming && !bubble.showRuntimeInfo
                                     && bubble.tokenLine.length > 0
                            text: bubble.tokenLine
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelSmall - 2
                            color: bubble.textColor
                            opacity: 0.6
                        }
                        ReplyStopLine {
                            width: parent.width
                            chatProvider: bubble.isUser || bubble.isStreaming ? null : bubble.chatProvider
                            messageId: bubble.messageId
                        }
                        MemoryRow {
                            id: memoryRow
                            chatProvider: bubble.isUser || bubble.isStreaming ? null : bubble.chatProvider
                            messageId: bubble.messageId
                            onTapped: function(tint) { bubble.memoryRowTapped(tint) }
                        }
                    }
                }
                Loader {
                    active: bubble.avatarsBeside && bubble.isUser
                    visible: active
                    sourceComponent: ChatAvatar {
                        objectName: "userAvatar"
                        source: bubble.avatarSource
                        radius: bubble.avatarRadius
                        isUser: true
                    }
                }
            }
        }
        Component {
            id: deliveryFailed
            AppIcon {
                objectName: "deliveryStatusIcon"
                name: "error"
                size: 22
                color: ThemeProvider.theme.error
                Accessible.role: Accessible.Button
                Accessible.name: AppLocalizations.texts.messageNotDeliveredA11y ?? ""
                Accessible.onPressAction: bubble.retryRequested()
                TapHandler { onTapped: bubble.retryRequested() }
                KeyTap { onActivated: bubble.retryRequested() }
            }
        }
        Component {
            id: deliveryRetrying
            BusyIndicator {
                objectName: "deliveryStatusIcon"
                width: 16; height: 16
                running: visible
                Accessible.name: AppLocalizations.texts.messageRetrying ?? ""
            }
        }
        Text {
            objectName: "deliveryStatusLine"
            visible: bubble.isUser && (bubble.isFailed || bubble.isRetrying)
            anchors.right: parent.right
            anchors.rightMargin: 4
            Accessible.role: bubble.isRetrying ? Accessible.StaticText : Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: if (!bubble.isRetrying) bubble.retryRequested()
            text: bubble.isRetrying ? (AppLocalizations.texts.messageRetrying ?? "") : (AppLocalizations.texts.messageNotDelivered ?? "")
            font.pixelSize: ThemeProvider.theme.bodySmall
            font.weight: Font.Medium
            color: bubble.isRetrying ? ThemeProvider.theme.onSurfaceVariant : ThemeProvider.theme.error
            TapHandler { enabled: !bubble.isRetrying; onTapped: bubble.retryRequested() }
            KeyTap { enabled: !bubble.isRetrying; onActivated: bubble.retryRequested() }
        }
    }
}
