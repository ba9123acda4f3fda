import QtQuick
import QtQuick.Controls
import Parvel.App

// The view of one conversation: header, banners, the message list (or the
// empty-chat body), the status of a running reply and the composer. Opened
// with a conversation id, or without one for a new chat. Everything it shows
// comes from ChatScreenModel; it never keeps a copy of a conversation.
Item {
    id: screen
    objectName: "chatScreen"
    property string conversationId: ""
    property string folderId: ""
    property string initialPrompt: ""
    property bool openCameraOnStart: false
    property bool startInVoiceMode: false
    property string initialVoiceText: ""
    property bool desktopShell: true
    property bool embedded: false
    // False where the page under the screen already paints its colour: a second
    // fill of the same colour would only be shaded again each frame.
    property bool paintsBackground: true
    property bool canGoBack: false
    property real topInset: 0
    // The state holders, handed in by the shell (tests hand in their own).
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    readonly property alias model: chatModel
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts
    signal backRequested()
    // Opens a screen of another area (an AppScreen value and its argument),
    // answering whether it could: the layout around the chat hands in its own.
    // Without one, or when it cannot, the user hears that the screen is not there.
    property var screenOpener: null
    function openScreen(which) {
        if (screen.screenOpener && screen.screenOpener(which, "")) return
        GlassToast.show("info", screen.t.screenNotAvailableYet ?? "")
    }

    // The composer of the conversation column, null until a chat has shown.
    readonly property Item composer: columnLoader.item ? columnLoader.item.composer : null
    // The composer for an action that needs it, the column built if need be.
    function madeComposer() {
        columnLoader.active = true
        return columnLoader.item.composer
    }
    function focusComposer() { if (composer && composer.visible) composer.focusField() }
    // When a reply ends the composer takes the keys again, unless the user is
    // typing somewhere else (a dialog's field).
    function refocusAfterReply() {
        if (!screen.visible) return
        const item = screen.Window.activeFocusItem
        let inComposer = false
        for (let p = item; p && screen.composer; p = p.parent) if (p === screen.composer) inComposer = true
        if (item && !inComposer && item.cursorPosition !== undefined && item.readOnly === false) return
        screen.focusComposer()
    }
    readonly property bool replyRunning: chatModel.generating
    onReplyRunningChanged: if (!replyRunning) Qt.callLater(screen.refocusAfterReply)
    // The dialogs, sheets and pages below are made the first time they are
    // wanted, each by its file: a file that names a type loads it with the
    // screen, and most chats open none of them.

    // The transcribe request of the menu, the prompt card and the composer.
    FileLoader {
        id: transcribeFlow
        objectName: "transcribeFlow"
        active: false
        file: "screens/transcription/TranscribeFlow.qml"
        initial: () => ({ chatProvider: screen.chatProvider, settingsProvider: screen.settingsProvider })
        Binding { target: transcribeFlow.item; property: "chatProvider"; value: screen.chatProvider; when: transcribeFlow.item !== null }
        Binding { target: transcribeFlow.item; property: "settingsProvider"; value: screen.settingsProvider; when: transcribeFlow.item !== null }
        Connections {
            target: transcribeFlow.item
            function onSettingsRequested() { screen.openScreen(AppScreen.Transcription) }
        }
    }

    ChatScreenModel {
        id: chatModel
        chatProvider: screen.chatProvider
        settingsProvider: screen.settingsProvider
        services: AppBootstrap.screenServices
        conversationId: screen.conversationId
        folderId: screen.folderId
        shown: screen.visible
        initialPrompt: screen.initialPrompt
        openCameraOnStart: screen.openCameraOnStart
        startInVoiceMode: screen.startInVoiceMode
        initialVoiceText: screen.initialVoiceText
        onCameraRequested: screen.madeComposer().capturePhoto()
        desktopShell: screen.desktopShell
        embedded: screen.embedded
        onToastRequested: function(text) { GlassToast.show("info", text) }
        onSelectModelRequested: screen.showModelPicker()
        onSearchRequested: searchDialog.made().open()
        // After the frame: a chat opened while the screen is being made asks
        // before the dialog's loader is complete.
        onFullWidthNudgeRequested: Qt.callLater(function() { nudgeDialog.whenMade(function(dialog) { dialog.open() }) })
        onDialogRequested: function(id) {
            if (id === "attach") screen.madeComposer().showAttachmentMenu()
            else if (id === "settings") chatSettingsDialog.made().openForCurrent()
            else if (id === "customize") customizationDialog.made().openForCurrent()
            else if (id === "persona_generator") personaGenerator.made().open()
            else if (id === "export") exportSheet.made().openFor(header)
            else if (id === "gallery") gallery.made().open()
            else if (id === "transcribe") transcribeFlow.made().open()
        }
        onScreenRequested: function(which) { screen.openScreen(which) }
    }
    // Opens once the screen is shown: a screen built behind the splash must not
    // create chats or write settings before the settings have been loaded.
    function openWhenShown() {
        if (!screen.visible) return
        chatModel.open()
        Qt.callLater(screen.focusComposer)
    }
    Component.onCompleted: openWhenShown()
    onVisibleChanged: openWhenShown()

    Rectangle {
        anchors.fill: parent
        visible: screen.paintsBackground
        color: screen.desktopShell ? (screen.dark ? AppPalette.shellDark : ThemeProvider.theme.surface) : "transparent"
    }

    ChatGlassHeader {
        id: header
        width: parent.width
        z: 10
        topInset: screen.topInset
        desktopShell: screen.desktopShell
        canGoBack: screen.canGoBack
        title: chatModel.title
        personaName: chatModel.personaName
        modelName: chatModel.modelName
        providerName: chatModel.providerName
        avatarInitial: chatModel.avatarInitial
        persona: chatModel.look.persona ?? null
        showAvatar: chatModel.showHeaderAvatar
        voiceMode: chatModel.voiceMode
        menuItems: chatModel.menuItems
        isModelLoading: chatModel.isModelLoading
        modelLoadingProgress: chatModel.modelLoadingProgress
        onBackRequested: { chatModel.leave(); screen.backRequested() }
        onVoiceModeChangeRequested: function(voice) { chatModel.requestVoiceMode(voice) }
        onMenuItemSelected: function(id) { chatModel.selectMenuItem(id) }
        canViewPersona: chatModel.hasEditablePersona
        canEditPersona: chatModel.hasEditablePersona
        onViewPersonaRequested: screen.openPersonaProfile(chatModel.editablePersonaId)
        onEditPersonaRequested: personaEditor.made().openFor(chatModel.editablePersonaId)
    }
    function showModelPicker() { selectSheet.made().show() }
    function openPersonaProfile(id) {
        if (!id) return
        personaProfile.made().openFor(id)
    }
    FileLoader {
        id: personaProfile
        anchors.fill: parent
        active: false
        file: "screens/personas/PersonaProfilePopup.qml"
        initial: () => ({ settingsProvider: chatModel.settingsProvider })
        Binding { target: personaProfile.item; property: "settingsProvider"; value: chatModel.settingsProvider; when: personaProfile.item !== null }
    }
    FileLoader {
        id: personaEditor
        anchors.fill: parent
        active: false
        file: "screens/personas/SystemPromptEditor.qml"
        initial: () => ({ settingsProvider: chatModel.settingsProvider })
        Binding { target: personaEditor.item; property: "settingsProvider"; value: chatModel.settingsProvider; when: personaEditor.item !== null }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            visible: chatModel.bodyState === ChatScreenModel.Waiting
            running: visible
            width: 22; height: 22
            anchors.centerIn: parent
            opacity: 0.45
        }

        Column {
            visible: chatModel.bodyState === ChatScreenModel.Unavailable
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 420)
            spacing: 14
            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "chat_bubble_outline"; size: 40; color: ThemeProvider.theme.onSurfaceVariant }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.t.chatUnavailable ?? ""
                font.pixelSize: ThemeProvider.theme.bodyLarge
                color: ThemeProvider.theme.onSurface
            }
            ChatButton { anchors.horizontalCenter: parent.horizontalCenter; kind: "tonal"; text: screen.t.chatUnavailableBack ?? ""; onClicked: screen.backRequested() }
        }

        Column {
            visible: chatModel.bodyState === ChatScreenModel.NoModel
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 440)
            spacing: 12
            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "psychology"; size: 64; color: ThemeProvider.theme.primary }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.t.noModelSelectedTitle ?? ""
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.weight: Font.Bold
                color: ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.t.noModelSelectedSubtitle ?? ""
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurfaceVariant
            }
            ChatButton { anchors.horizontalCenter: parent.horizontalCenter; kind: "filled"; icon: "swap_horiz"; text: screen.t.selectModel ?? ""; onClicked: screen.showModelPicker() }
        }

        // The chat's wallpaper over the whole body, dimmed by its overlay.
        Image {
            id: wallpaper
            objectName: "chatWallpaper"
            anchors.fill: parent
            visible: chatModel.bodyState === ChatScreenModel.Chat && source != ""
            source: chatModel.look.background ?? ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            // One picture per chat: no cache keeps it after the chat closes.
            cache: false
        }
        Rectangle {
            objectName: "chatWallpaperDim"
            anchors.fill: parent
            visible: wallpaper.visible && wallpaper.status === Image.Ready
            color: Qt.rgba(0, 0, 0, chatModel.look.overlayOpacity ?? 0)
        }

        // The conversation column is built the first time a chat shows (a start
        // without a model never shows one), then kept, so a draft outlives a
        // passing "waiting".
        KeptLoader {
            id: columnLoader
            anchors.fill: parent
            visible: chatModel.bodyState === ChatScreenModel.Chat
            wanted: visible
            file: "screens/chat/ChatConversationColumn.qml"
            initial: () => ({ chatModel: chatModel })
            Connections {
                target: columnLoader.item
                    function onPersonaProfileRequested(id) { screen.openPersonaProfile(id) }
            }
        }
    }

    // The first-use audio set-up that voice mode waits for.
    FileLoader {
        id: audioSetup
        active: false
        file: "screens/voice/AudioSetupDialog.qml"
        initial: () => ({ parent: screen.Window.window ? screen.Window.window.contentItem : screen,
                          settingsProvider: screen.settingsProvider })
        Binding { target: audioSetup.item; property: "settingsProvider"; value: screen.settingsProvider; when: audioSetup.item !== null }
        Connections {
            target: audioSetup.item
            function onFinished(result) { chatModel.audioSetupFinished(result) }
        }
    }
    Connections {
        target: chatModel
        function onAudioSetupRequested() { audioSetup.made().show() }
    }

    Shortcut {
        sequence: "Escape"
        enabled: chatModel.generating
        onActivated: chatModel.stop()
    }

    // The open chat's pictures; "Show in chat" brings the message into view.
    FileLoader {
        id: gallery
        anchors.fill: parent
        active: false
        file: "screens/chat/ChatGalleryPopup.qml"
        initial: () => ({ chatProvider: screen.chatProvider })
        Binding { target: gallery.item; property: "chatProvider"; value: screen.chatProvider; when: gallery.item !== null }
        Connections {
            target: gallery.item
            function onShowMessage(messageId) { chatModel.scrollToMessageId(messageId) }
        }
    }
    FileLoader {
        id: selectSheet
        anchors.fill: parent
        active: false
        file: "screens/chat/SelectModelSheet.qml"
        initial: () => ({ settingsProvider: screen.settingsProvider })
        Binding { target: selectSheet.item; property: "settingsProvider"; value: screen.settingsProvider; when: selectSheet.item !== null }
        Connections {
            target: selectSheet.item
            function onFinished(picked) { if (picked) chatModel.modelPicked() }
        }
    }
    FileLoader {
        id: searchDialog
        anchors.fill: parent
        active: false
        file: "screens/chat/SemanticSearchDialog.qml"
        Connections {
            target: searchDialog.item
            function onSubmitted(query) {
                var hits = chatModel.searchMessages(query)
                if (!chatModel.hasMessages) GlassToast.show("info", screen.t.noMessagesToSearch ?? "")
                else searchResults.made().show(query, hits)
            }
        }
    }
    FileLoader {
        id: searchResults
        anchors.fill: parent
        active: false
        file: "screens/chat/SearchResultsSheet.qml"
        Connections {
            target: searchResults.item
            function onHitChosen(index, messageId) { chatModel.scrollToMessage(index, messageId) }
        }
    }
    FileLoader {
        id: nudgeDialog
        anchors.fill: parent
        active: false
        file: "screens/chat/FullWidthNudgeDialog.qml"
        Connections {
            target: nudgeDialog.item
            function onOpenAppearance() { screen.openScreen(AppScreen.AppearanceFullWidth) }
        }
    }
    FileLoader {
        id: conflictDialog
        anchors.fill: parent
        active: false
        file: "screens/chat/ModelLoadParamsConflictDialog.qml"
        Connections {
            target: conflictDialog.item
            function onAnswered(choice) { chatModel.presenter.answerConflict(choice) }
        }
    }
    FileLoader {
        id: reloadDialog
        anchors.fill: parent
        active: false
        file: "screens/chat/ReloadModelForContextDialog.qml"
        Connections {
            target: reloadDialog.item
            function onAnswered(choice) { chatModel.presenter.answerReload(choice) }
        }
    }
    Connections {
        target: chatModel.presenter
        function onConflictDialogRequested(request) {
            var conflict = conflictDialog.made()
            conflict.request = request
            conflict.open()
        }
        function onReloadDialogRequested(request) {
            var reload = reloadDialog.made()
            reload.request = request
            reload.open()
        }
    }
    Popup {
        id: blocking
        parent: screen
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: chatModel.presenter.blockingProgress
        x: Math.round((screen.width - width) / 2)
        y: Math.round((screen.height - height) / 2)
        background: Rectangle { radius: 16; color: screen.dark ? AppPalette.popupDark : "white" }
        contentItem: BusyIndicator { running: blocking.visible; width: 36; height: 36 }
    }

    FileLoader {
        id: personaGenerator
        anchors.fill: parent
        active: false
        file: "screens/personas/PersonaGeneratorDialog.qml"
        initial: () => ({ objectName: "personaGeneratorDialog", settingsProvider: screen.settingsProvider })
        Binding { target: personaGenerator.item; property: "settingsProvider"; value: screen.settingsProvider; when: personaGenerator.item !== null }
        // The persona just made opens in its profile, over the chat it was made from.
        Connections {
            target: personaGenerator.item
            function onCreated(personaId) { if (screen.visible) screen.openPersonaProfile(personaId) }
        }
    }
    FileLoader {
        id: exportSheet
        active: false
        file: "screens/export/ExportSheet.qml"
        initial: () => ({ chatProvider: screen.chatProvider })
        Binding { target: exportSheet.item; property: "chatProvider"; value: screen.chatProvider; when: exportSheet.item !== null }
    }
    function showSaved(saved, message) {
        if (saved) GlassToast.show("check_circle", message)
        else GlassToast.show("error", message, ThemeProvider.theme.error)
    }
    FileLoader {
        id: chatSettingsDialog
        anchors.fill: parent
        active: false
        file: "screens/chatsettings/ChatSettingsDialog.qml"
        initial: () => ({ objectName: "settingsDialog", chatProvider: screen.chatProvider, settingsProvider: screen.settingsProvider })
        Binding { target: chatSettingsDialog.item; property: "chatProvider"; value: screen.chatProvider; when: chatSettingsDialog.item !== null }
        Binding { target: chatSettingsDialog.item; property: "settingsProvider"; value: screen.settingsProvider; when: chatSettingsDialog.item !== null }
        Connections {
            target: chatSettingsDialog.item
            function onDone(saved, message) { screen.showSaved(saved, message) }
        }
    }
    FileLoader {
        id: customizationDialog
        anchors.fill: parent
        active: false
        file: "screens/chatsettings/ChatCustomizationDialog.qml"
        initial: () => ({ objectName: "customizeDialog", chatProvider: screen.chatProvider, settingsProvider: screen.settingsProvider })
        Binding { target: customizationDialog.item; property: "chatProvider"; value: screen.chatProvider; when: customizationDialog.item !== null }
        Binding { target: customizationDialog.item; property: "settingsProvider"; value: screen.settingsProvider; when: customizationDialog.item !== null }
        Connections {
            target: customizationDialog.item
            function onDone(saved, message) { screen.showSaved(saved, message) }
        }
    }
    // Running downloads float just below the chat header.
    GlobalDownloadFAB {
        anchors.top: parent.top
        z: 11
        anchorY: header.height
        settingsProvider: screen.settingsProvider
    }
}
