import QtQuick
import Parvel.App

// The conversation column of a chat: banners, the message list (or the empty
// chat's body), the status of a running reply, the composer or the voice
// panel, and the starter cards. Its own file, so a start that shows no chat
// loads none of the types it is made of.
Item {
    id: chatColumn
    // The model of the chat screen it belongs to.
    property ChatScreenModel chatModel: ChatScreenModel {}
    // What the screen around it shows: a persona's profile.
    signal personaProfileRequested(string id)
    readonly property alias composer: composer
    // Keeps the reading column comfortable on wide windows.
    readonly property real columnWidth: Math.min(width, 880)
    readonly property real columnX: Math.round((width - columnWidth) / 2)

    ChatBanners {
        id: banners
        // Over the list: scrolled rows pass under the banner, never over it.
        z: 2
        screenModel: chatModel
        x: chatColumn.columnX + 16
        y: 8
        width: chatColumn.columnWidth - 32
        onActionRequested: function(action) { chatModel.runBannerAction(action) }
    }
    TranscriptionProgressBanner {
        id: transcriptionBanner
        z: 2
        chatProvider: chatModel.chatProvider
        x: banners.x
        width: banners.width
        radius: 12
        anchors.top: banners.bottom
        anchors.topMargin: banners.height > 0 && height > 0 ? 8 : 0
    }
    Item {
        id: conversation
        x: chatColumn.columnX
        width: chatColumn.columnWidth
        anchors.top: transcriptionBanner.bottom
        anchors.topMargin: banners.height > 0 || transcriptionBanner.height > 0 ? 8 : 0
        anchors.bottom: networkPill.top
        ChatMessageList {
            id: messageList
            anchors.fill: parent
            visible: chatModel.hasMessages
            screenModel: chatModel
            onPersonaProfileRequested: function(id) { chatColumn.personaProfileRequested(id) }
        }
        // Built only for a chat that is shown empty, never while a stored one loads.
        Loader {
            anchors.fill: parent
            active: chatModel.bodyState === ChatScreenModel.Chat && !chatModel.hasMessages
            visible: active
            sourceComponent: Component {
                EmptyChatBody {
                    screenModel: chatModel
                    supportsVision: composer.state.visionModelSelected
                    onPickImageRequested: composer.pickVisionImage()
                    onTakePhotoRequested: composer.capturePhoto()
                    onPromptSelected: function(text) { if (!chatModel.sending) composer.setText(text) }
                    onTranslateRequested: composer.insertTranslatePromptFromClipboard()
                }
            }
        }
    }
    // Offline, or a server on this Wi-Fi reached from mobile data: the pill above the composer.
    NetworkStatusBanner {
        id: networkPill
        objectName: "chatNetworkPill"
        x: chatColumn.columnX + 4
        width: chatColumn.columnWidth - 8
        anchors.bottom: status.top
        height: implicitHeight
        issueKind: chatModel.networkPill.kind ?? ""
        serverName: chatModel.networkPill.serverName ?? ""
        serverAddress: chatModel.networkPill.serverAddress ?? ""
        fromChat: chatModel.networkPill.fromChat ?? true
        hasRemoteUrl: chatModel.networkPill.hasRemoteUrl ?? false
        onSwitchProvider: chatModel.runBannerAction("openProviders")
        onUseRemoteAccess: chatModel.useRemoteAccess()
        onDismissed: chatModel.dismissNetworkIssue()
    }
    Item {
        id: status
        x: chatColumn.columnX + 8
        width: chatColumn.columnWidth - 16
        anchors.bottom: askBar.top
        anchors.bottomMargin: 4
        height: chatModel.statusIndicator === ChatScreenModel.NoStatus ? 0 : statusContent.implicitHeight + 4
        Column {
            id: statusContent
            width: parent.width
            ChatPhaseList {
                x: 12
                visible: chatModel.statusIndicator === ChatScreenModel.Phases
                labels: chatModel.phaseLabels
                fontSize: chatModel.chatFontSize
            }
            // The live panel: the phase, and the reasoning as it arrives.
            StreamingThinkingIndicator {
                visible: chatModel.statusIndicator === ChatScreenModel.Thinking
                width: parent.width
                status: chatModel.statusText
                progress: chatModel.statusProgress
                reasoningMode: chatModel.statusForReply && chatModel.chatProvider ? chatModel.chatProvider.isInReasoningMode : false
                reasoning: visible && chatModel.statusForReply && chatModel.chatProvider ? chatModel.chatProvider.currentReasoning : ""
                modelLoading: chatModel.statusForReply && chatModel.isModelLoading
                legacyLook: chatModel.settingsProvider ? chatModel.settingsProvider.settings.useLegacyComposer : false
                expanded: chatModel.reasoningExpanded
                onExpandedToggled: function(expanded) { chatModel.reasoningExpanded = expanded }
            }
        }
    }
    ExpressionSpritePanel {
        objectName: "expressionSpritePanel"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.bottom: status.top
        anchors.bottomMargin: 8
        width: implicitWidth
        height: implicitHeight
        chatProvider: chatModel.chatProvider
        settingsProvider: chatModel.settingsProvider
        maxHeight: Math.max(0, status.y)
    }
    // Group chats: the stop chip of the cycle, or the chips that ask one participant.
    GroupAskBar {
        id: askBar
        x: chatColumn.columnX + 16
        width: chatColumn.columnWidth - 32
        anchors.bottom: chatModel.voiceMode ? voicePanel.top : composer.top
        anchors.bottomMargin: visible ? 6 : 0
        chatProvider: chatModel.chatProvider
        settingsProvider: chatModel.settingsProvider
    }
    MessageInput {
        id: composer
        objectName: "chatComposer"
        visible: !chatModel.voiceMode
        x: chatColumn.columnX + 16
        width: chatColumn.columnWidth - 32
        anchors.bottom: starterCards.visible ? starterCards.top : parent.bottom
        anchors.bottomMargin: 16
        state: chatModel.composer
        onStopRequested: chatModel.stop()
        onCompactRequested: chatModel.compact()
        onTranscribeRequested: chatModel.selectMenuItem("transcribe")
        onToolToggled: function(tool, value, target) { toolSwitches.apply(tool, value, target) }
    }
    // Voice mode: the voice conversation panel in place of the composer,
    // by file, so the panel (and the effects its orb draws with) loads
    // with the first switch to voice mode.
    FileLoader {
        id: voicePanel
        x: chatColumn.columnX
        width: chatColumn.columnWidth
        anchors.bottom: parent.bottom
        active: chatModel.voiceMode
        height: item ? Math.min(item.implicitHeight, chatColumn.height * 0.52) : 0
        file: "screens/voice/VoiceInputPanel.qml"
        initial: () => ({ chatProvider: chatModel.chatProvider, settingsProvider: chatModel.settingsProvider,
                          sendContext: chatModel.presenter })
        Binding { target: voicePanel.item; property: "chatProvider"; value: chatModel.chatProvider; when: voicePanel.item !== null }
        Binding { target: voicePanel.item; property: "settingsProvider"; value: chatModel.settingsProvider; when: voicePanel.item !== null }
        Binding { target: voicePanel.item; property: "sendContext"; value: chatModel.presenter; when: voicePanel.item !== null }
        Connections {
            target: voicePanel.item
            ignoreUnknownSignals: true
            function onClosed() { chatModel.requestVoiceMode(false) }
            function onMessageSent() { if (chatModel.autoScroll) chatModel.jumpToLatest() }
        }
    }
    DesktopChatStarterCards {
        id: starterCards
        x: chatColumn.columnX + 16
        width: chatColumn.columnWidth - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        visible: chatModel.desktopShell && chatModel.isEmptyChat && !chatModel.voiceMode
        isSending: chatModel.sending
        onChatFiles: composer.showAttachmentMenu()
        onTranslate: composer.insertTranslatePromptFromClipboard()
        onTranscribe: chatModel.selectMenuItem("transcribe")
        onNewPersona: chatModel.selectMenuItem("persona_generator")
    }
    ChatToolSwitches {
        id: toolSwitches
        chatProvider: chatModel.chatProvider
        settingsProvider: chatModel.settingsProvider
    }
}
