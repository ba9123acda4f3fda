import QtQuick
import QtQuick.Controls
import Parvel.App

// The screen a user lands on: the conversation list with its header, search,
// tabs, selection and folders, and on wide windows the open chat beside it.
// On a narrow window a chat opens as a page of its own. All state and rules
// live in HomeScreenModel.
Item {
    id: home
    property bool embedded: false
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    property QtObject folderProvider: null
    readonly property alias viewModel: homeModel
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts
    // Opens a tab or a settings page of the shell around it and answers
    // whether it could (the shell passes its own; alone, there is none).
    property var screenOpener: null

    HomeScreenModel {
        id: homeModel
        chatProvider: home.chatProvider
        settingsProvider: home.settingsProvider
        folderProvider: home.folderProvider
        services: AppBootstrap.screenServices
        embedded: home.embedded
        windowWidth: home.width
        windowHeight: home.height
        onProvidersChanged: home.startWhenShown()
        onChatPageRequested: function(id) { home.pushChat({ conversationId: id }) }
        onNewChatPageRequested: function(folderId) {
            home.pushChat({ conversationId: "", folderId: folderId, initialPrompt: homeModel.takeFirstMessage("") })
        }
        onReadinessDialogRequested: function(kind, text) { readiness.made().show(kind, text) }
        onSelectModelSheetRequested: modelSheet.made().show()
        onSetupHelpRequested: function(help) { readiness.made().showHelp(help) }
        onDeepLinkConfirmRequested: function(kind, detail) { readiness.made().confirmLink(kind, detail) }
        // The connecting dialog follows this flag from inside the dialogs.
        onConnectingChanged: if (connecting) readiness.made()
        onScreenRequested: function(which, argument) { home.request(which, argument) }
        onOnboardingRequested: onboarding.active = true
    }
    // Opens a screen of the list another screen asked for (an AppScreen value)
    // and answers whether it could: the pages of their own are pushed here, in
    // both layouts; inside the shell the tabs and settings pages are the
    // shell's; alone, the settings open as a page of their own.
    function openScreen(which, argument) {
        switch (which) {
        case AppScreen.Chats:
            // Back at the list: the pages over it go (a link that opens a chat
            // in the pane beside the list would open it under them).
            if (pages.depth > 1) pages.pop(null)
            return home.screenOpener ? home.screenOpener(which, argument) : true
        case AppScreen.Arena: {
            const arena = pushFile("screens/arena/ArenaSetupScreen.qml", {})
            arena.closed.connect(function() { pages.pop() })
            return true
        }
        case AppScreen.GroupChatSetup: {
            const setup = pushFile("screens/groupchat/GroupChatSetupScreen.qml", {
                folderId: homeModel.openFolderId, chatProvider: home.chatProvider, settingsProvider: home.settingsProvider
            })
            setup.closed.connect(function() { pages.pop() })
            // The chat takes the set-up's place: going back does not return to it.
            setup.created.connect(function(id) {
                pages.pop()
                homeModel.openChat(id)
            })
            return true
        }
        case AppScreen.PersonaProfile:
            home.openPersonaProfile(argument)
            return true
        case AppScreen.Shortcut:
            shortcuts.run(argument)
            return true
        case AppScreen.News: {
            const news = pushFile("screens/integrations/NewsResponseScreen.qml", { embedded: false })
            news.back.connect(function() { pages.pop() })
            return true
        }
        case AppScreen.LocalModels: {
            const local = pushFile("screens/models/LocalModelsScreen.qml", { settingsProvider: home.settingsProvider })
            local.back.connect(function() { pages.pop() })
            return true
        }
        case AppScreen.Providers: {
            const providers = pushFile("screens/settings/servers/ProvidersScreen.qml", { settingsProvider: home.settingsProvider })
            providers.back.connect(function() { pages.pop() })
            return true
        }
        }
        if (home.screenOpener) return home.screenOpener(which, argument)
        if (!AppScreen.isSettingsPage(which)) return false
        pushSettings(AppScreen.settingsSectionOf(which), which === AppScreen.NewPersona,
                     which === AppScreen.AppearanceFullWidth)
        return true
    }
    // Alone (a window narrower than the shell) no tab holds the settings:
    // they open as a page of their own.
    function pushSettings(navId, personaEditor, fullWidth) {
        const settings = pushFile("screens/settings/SettingsScreen.qml", {
            embedded: false,
            initialNavId: navId,
            openPersonaEditor: personaEditor,
            focusFullWidth: fullWidth === true,
            settingsProvider: home.settingsProvider,
            chatProvider: home.chatProvider,
            folderProvider: home.folderProvider
        })
        settings.objectName = "homeSettingsPage"
        settings.back.connect(function() { pages.pop() })
        // A chat opened from a settings page takes the settings' place.
        settings.chatOpened.connect(function(id) { pages.pop(); homeModel.openChat(id) })
    }
    // The settings page on show (its navigation id, "" for the first page),
    // null when none is: the window's other layout shows it too.
    readonly property var shownSettingsNavId: pages.currentItem && pages.currentItem.objectName === "homeSettingsPage"
                                              ? pages.currentItem.selectedNavId : null
    function showSettings(navId) { pushSettings(navId, false, false) }
    // A request from the home screen itself: the user hears when nothing could open it.
    function request(which, argument) {
        if (!home.openScreen(which, argument ?? "")) GlassToast.show("info", home.t.screenNotAvailableYet ?? "")
    }
    // A shortcut link the user confirmed: run by the one handler, its dialogs over the home screen.
    ShortcutsRunnerModel {
        id: shortcuts
        chatProvider: home.chatProvider
        settingsProvider: home.settingsProvider
        services: AppBootstrap.screenServices
        onProgressShown: function(label) { shortcutDialogs.made().showProgress(label) }
        onProgressClosed: if (shortcutDialogs.item) shortcutDialogs.item.closeProgress()
        onResultShown: function(title, text) { shortcutDialogs.made().showResult(title, text) }
        onMessageShown: function(text) { GlassToast.show("error", text) }
        onVoiceChatRequested: function(id, prompt) { home.pushChat({ conversationId: id, startInVoiceMode: true }) }
        onScreenRequested: function(which) { home.request(which, "") }
    }
    // By file: these pages, and all they use, load only when first opened.
    function pushFile(file, properties) { return pages.push(Qt.resolvedUrl("../../" + file), properties) }
    // A chat as a page of its own (narrow windows).
    function pushChat(properties) {
        const page = pushFile("screens/home/HomeChatPage.qml", Object.assign({
            homeModel: homeModel,
            chatProvider: home.chatProvider,
            settingsProvider: home.settingsProvider,
            screenOpener: home.openScreen
        }, properties))
        page.backRequested.connect(function() { pages.pop() })
    }
    function startWhenShown() { if (visible) homeModel.start() }
    Component.onCompleted: startWhenShown()
    onVisibleChanged: startWhenShown()

    // Inside the shell the keys act on the chats from any tab or page: the chats come to the front.
    function showChatsTab() { if (home.embedded && home.screenOpener) home.screenOpener(AppScreen.Chats, "") }
    DesktopShortcuts {
        bindings: ({
            [AdaptiveLayout.desktopMeta("N")]: function() { home.showChatsTab(); homeModel.newChat() },
            [AdaptiveLayout.desktopMeta("F")]: function() { home.showChatsTab(); homeModel.openSearch() },
            [AdaptiveLayout.desktopMeta(",")]: function() { home.request(AppScreen.Settings, "") },
            [AdaptiveLayout.desktopMeta("W")]: function() {
                if (homeModel.isTwoColumn) homeModel.handleCloseShortcut()
                else if (pages.depth > 1) pages.pop()
            }
        })
    }

    // Whether its own background hides everything under the screen.
    readonly property bool opaque: pageFill.color.a >= 1
    Rectangle {
        id: pageFill
        anchors.fill: parent
        color: home.embedded ? (home.dark ? AppPalette.shellDark : ThemeProvider.theme.surface) : ThemeProvider.theme.scaffoldBackground
    }

    StackView {
        id: pages
        anchors.fill: parent
        initialItem: mainPage
    }

    Component {
        id: mainPage
        Item {
            id: main
            // List side.
            Item {
                id: listSide
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                width: !homeModel.isTwoColumn ? parent.width : (homeModel.detailExpanded ? 0 : homeModel.masterPaneWidth)
                visible: width > 0
                clip: true

                HomeHeader {
                    id: header
                    width: parent.width
                    z: 2
                    model: homeModel
                    onMoveSelectedRequested: homeDialogs.made().move(null)
                    onDeleteSelectedRequested: homeDialogs.made().confirmBulkDelete()
                    onNewGroupChatRequested: homeModel.newGroupChat()
                }
                // The folders tab, made the first time it shows.
                KeptLoader {
                    id: folderView
                    anchors.top: header.bottom
                    anchors.bottom: parent.bottom
                    width: parent.width
                    visible: homeModel.showFoldersView
                    wanted: visible
                    file: "screens/home/HomeFolderView.qml"
                    initial: () => ({ model: homeModel })
                    Connections {
                        target: folderView.item
                        function onEditRequested(folderId, name, colorText) { homeDialogs.made().editFolder(folderId, name, colorText) }
                        function onDeleteRequested(folderId) { homeDialogs.made().confirmDeleteFolder(folderId) }
                    }
                }
                HomeConversationArea {
                    anchors.top: header.bottom
                    anchors.bottom: parent.bottom
                    width: parent.width
                    visible: !homeModel.showFoldersView
                    model: homeModel
                    floatingButtonClearance: newChatButton.visible
                                             ? newChatButton.height + newChatButton.anchors.bottomMargin + 12 : 0
                    onRowActionRequested: function(conversationId, action) {
                        if (action === "rename") homeDialogs.made().rename(conversationId)
                        else if (action === "move") homeDialogs.made().move([conversationId])
                        else if (action === "delete") homeDialogs.made().confirmDelete(conversationId)
                    }
                }
                HomeNewChatButton {
                    id: newChatButton
                    objectName: "homeNewChatButton"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.rightMargin: home.embedded ? 18 : 22
                    anchors.bottomMargin: home.embedded ? 18 : 24
                    z: 3
                    visible: homeModel.showFoldersView || !homeModel.onDeviceNeedsModel
                    foldersView: homeModel.showFoldersView
                    groups: homeModel.tab === HomeScreenModel.Groups
                    small: homeModel.phoneLandscape
                    onClicked: {
                        if (homeModel.showFoldersView) homeDialogs.made().createFolder()
                        else if (homeModel.tab === HomeScreenModel.Groups) homeModel.newGroupChat()
                        else homeModel.newChat()
                    }
                }
            }
            Rectangle {
                id: divider
                visible: homeModel.isTwoColumn && listSide.visible
                anchors.left: listSide.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: visible ? 1 : 0
                color: home.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.08)
            }
            // Detail pane: the open chat beside the list.
            // The chat screen, and all it uses, loads with the first chat opened.
            FileLoader {
                id: detail
                anchors.left: divider.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                active: homeModel.isTwoColumn && homeModel.detailConversationId.length > 0 && !homeModel.groupSetupInDetail
                file: "screens/chat/ChatScreen.qml"
                initial: () => ({
                    chatProvider: home.chatProvider,
                    settingsProvider: home.settingsProvider,
                    conversationId: homeModel.detailConversationId,
                    folderId: homeModel.openFolderId,
                    desktopShell: home.embedded,
                    embedded: true,
                    // This screen's own background, the same colour, lies under the pane.
                    paintsBackground: false,
                    screenOpener: home.openScreen
                })
                // A persona chat's first message is sent by the chat itself, once it shows the new conversation.
                function deliverFirstMessage() {
                    const chat = detail.item
                    if (!chat || chat.model.bodyState === ChatScreenModel.Waiting || chat.model.bodyState === ChatScreenModel.Unavailable) return
                    const text = homeModel.takeFirstMessage(chat.conversationId)
                    if (text.length > 0) chat.model.send(text)
                }
                onLoaded: deliverFirstMessage()
                Binding { target: detail.item; property: "chatProvider"; value: home.chatProvider; when: detail.item !== null }
                Binding { target: detail.item; property: "settingsProvider"; value: home.settingsProvider; when: detail.item !== null }
                Binding { target: detail.item; property: "conversationId"; value: homeModel.detailConversationId; when: detail.item !== null }
                Binding { target: detail.item; property: "folderId"; value: homeModel.openFolderId; when: detail.item !== null }
                Binding { target: detail.item; property: "desktopShell"; value: home.embedded; when: detail.item !== null }
            }
            Connections {
                target: detail.item ? detail.item.model : null
                function onChanged() { detail.deliverFirstMessage() }
            }
            Connections {
                target: homeModel
                function onStateChanged() { detail.deliverFirstMessage() }
            }
            FileLoader {
                id: groupSetup
                anchors.fill: detail
                active: homeModel.isTwoColumn && homeModel.groupSetupInDetail
                file: "screens/groupchat/GroupChatSetupScreen.qml"
                initial: () => ({
                    embedded: true,
                    folderId: homeModel.openFolderId,
                    chatProvider: home.chatProvider,
                    settingsProvider: home.settingsProvider
                })
                Binding { target: groupSetup.item; property: "folderId"; value: homeModel.openFolderId; when: groupSetup.item !== null }
                Connections {
                    target: groupSetup.item
                    ignoreUnknownSignals: true
                    function onClosed() { homeModel.closeGroupSetup() }
                    function onCreated(id) {
                        homeModel.closeGroupSetup()
                        homeModel.openChat(id)
                    }
                }
            }
            // No conversation in the detail pane: what to do, not a wait.
            Column {
                objectName: "homeSelectConversation"
                anchors.centerIn: detail
                visible: homeModel.isTwoColumn && !detail.active && !homeModel.groupSetupInDetail
                spacing: 8
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "chat_bubble_outline"
                    size: 72
                    color: ThemeProvider.theme.onSurfaceVariant
                    opacity: 0.7
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: home.t.selectConversation ?? ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.weight: Font.Bold
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: home.t.selectConversationHint ?? ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
        }
    }

    // The welcome wizard again, for an admin who replays onboarding.
    FileLoader {
        id: onboarding
        anchors.fill: parent
        z: 5
        active: false
        file: "screens/welcome/WelcomeWizard.qml"
        initial: () => ({ settingsProvider: home.settingsProvider })
        Binding { target: onboarding.item; property: "settingsProvider"; value: home.settingsProvider; when: onboarding.item !== null }
        Connections {
            target: onboarding.item
            ignoreUnknownSignals: true
            function onClosed() { onboarding.active = false }
        }
    }

    // Running downloads float over the home screen.
    GlobalDownloadFAB {
        anchors.top: parent.top
        z: 4
        settingsProvider: home.settingsProvider
    }
    // Made on first use, as the profile below: most starts open none of the
    // list's dialogs, nor those of a chat that cannot start yet, and each
    // dialog named here by type would load with every start.
    FileLoader {
        id: homeDialogs
        anchors.fill: parent
        active: false
        file: "screens/home/HomeDialogs.qml"
        initial: () => ({ model: homeModel })
    }
    FileLoader {
        id: shortcutDialogs
        anchors.fill: parent
        active: false
        file: "screens/integrations/ShortcutDialogs.qml"
        initial: () => ({ runner: shortcuts })
    }
    FileLoader {
        id: readiness
        anchors.fill: parent
        active: false
        file: "screens/home/HomeReadinessDialogs.qml"
        initial: () => ({ model: homeModel })
    }
    // A new chat on a network back-end without a chosen model asks for one first.
    FileLoader {
        id: modelSheet
        anchors.fill: parent
        active: false
        file: "screens/chat/SelectModelSheet.qml"
        initial: () => ({ settingsProvider: home.settingsProvider })
        Binding { target: modelSheet.item; property: "settingsProvider"; value: home.settingsProvider; when: modelSheet.item !== null }
        Connections {
            target: modelSheet.item
            function onFinished(picked) { homeModel.modelSheetClosed(picked) }
        }
    }
    // The profile and its editor are a quarter of the home screen's objects
    // and most starts never open them.
    function openPersonaProfile(id) { personaProfile.made().openFor(id) }
    FileLoader {
        id: personaProfile
        active: false
        file: "screens/personas/PersonaProfilePopup.qml"
        initial: () => ({ settingsProvider: home.settingsProvider })
        Binding { target: personaProfile.item; property: "settingsProvider"; value: home.settingsProvider; when: personaProfile.item !== null }
    }
}
