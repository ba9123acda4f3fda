import QtQuick
import QtQuick.Controls
import Parvel.App

// Image generation: the switch, the picture library, the back-end and its
// server, the model, the ComfyUI workflow, prompt options and parameters.
GlassSettingsScaffold {
    id: screen
    objectName: "imageGenerationSettings"
    property SettingsProvider settingsProvider: null
    property ChatProvider chatProvider: null
    readonly property alias model: page
    readonly property imageGenPageView view: page.view
    signal libraryRequested()
    // Opens a screen another area owns (an AppScreen value and its argument) and
    // answers whether it could: the settings hub around the page hands in its own.
    property var screenOpener: null
    title: AppLocalizations.current.text("imageGeneration")

    ImageGenerationSettingsModel {
        id: page
        settingsProvider: screen.settingsProvider
        onMessage: text => GlassToast.show("info", text)
        onSharedHostOfferRequested: function(changedName, changedNewUrl, peer, peerName, peerUrl, changedPreviousUrl) {
            sharedHostOffer.offer(changedName, changedNewUrl, peer, peerName, peerUrl, changedPreviousUrl)
        }
    }
    SharedHostUpdateDialog {
        id: sharedHostOffer
        settingsProvider: screen.settingsProvider
    }

    // The whole picture library over the page.
    Popup {
        id: libraryPage
        objectName: "imageLibraryPage"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: ThemeProvider.theme.surface }
        Loader {
            anchors.fill: parent
            active: libraryPage.opened
            sourceComponent: GeneratedImagesLibraryScreen {
                chatProvider: screen.chatProvider
                onBack: libraryPage.close()
                onOpenChat: (conversationId, messageId) => chatPage.show(conversationId, messageId)
            }
        }
    }

    // The on-device image assets over the page; closing it shows the chosen checkpoint.
    Popup {
        id: assetsPage
        objectName: "localSdAssetsPage"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: ThemeProvider.theme.surface }
        onClosed: page.reloadView()
        Loader {
            anchors.fill: parent
            active: assetsPage.opened
            sourceComponent: LocalSdModelsScreen {
                settingsProvider: screen.settingsProvider
                onBack: assetsPage.close()
            }
        }
    }

    // "Open in chat" from the library: the chat over the picture's details; back returns to them.
    Popup {
        id: chatPage
        objectName: "libraryChatPage"
        property string conversationId: ""
        property string messageId: ""
        property bool scrolled: false
        function show(conversation, message) {
            conversationId = conversation
            messageId = message
            scrolled = false
            open()
        }
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: ThemeProvider.theme.surface }
        Loader {
            id: chatLoader
            anchors.fill: parent
            active: chatPage.opened
            sourceComponent: ChatScreen {
                chatProvider: screen.chatProvider
                settingsProvider: screen.settingsProvider
                conversationId: chatPage.conversationId
                desktopShell: false
                canGoBack: true
                onBackRequested: Qt.callLater(chatPage.close)
                // A command of the chat (its banners, its menu) leaves the chat for the screen it opens.
                screenOpener: function(which, argument) {
                    if (!screen.screenOpener || !screen.screenOpener(which, argument)) return false
                    Qt.callLater(chatPage.close)
                    return true
                }
            }
        }
        // Once the chat shows its messages, the picture's message comes into view, once.
        Connections {
            target: chatLoader.item ? chatLoader.item.model : null
            function onChanged() {
                const chat = chatLoader.item
                if (chatPage.scrolled || chatPage.messageId.length === 0 || !chat || chat.model.bodyState !== ChatScreenModel.Chat) return
                if (!screen.chatProvider || screen.chatProvider.currentConversationId !== chatPage.conversationId) return
                chatPage.scrolled = true
                chat.model.scrollToMessageId(chatPage.messageId)
            }
        }
    }

    ThemedDialog {
        id: help
        objectName: "imageGenHelp"
        property string body: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, (parent ? parent.width : 520) - 48)
        height: Math.min(560, (parent ? parent.height : 560) - 48)
        modal: true
        standardButtons: Dialog.Ok
        function show(titleText, text) { title = titleText; body = text; open() }
        ScrollView {
            anchors.fill: parent
            Text {
                width: help.availableWidth
                wrapMode: Text.Wrap
                text: help.body
                font.pixelSize: ThemeProvider.theme.bodyMedium
                lineHeight: 1.4
                color: ThemeProvider.theme.onSurface
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true
        DesktopSettingsForm {
            id: form
            width: parent.width
            maximumWidth: wide ? 960 : 100000
            implicitHeight: body.implicitHeight + 48
            Column {
                id: body
                x: 16; y: 12
                width: parent.width - 32
                spacing: 16

                GlassSettingsCard {
                    width: parent.width
                    ImageGenToggleRow {
                        objectName: "imageGenEnabled"
                        width: parent.width
                        icon: "image"
                        title: AppLocalizations.current.text("enableImageGeneration")
                        subtitle: AppLocalizations.current.text("showImageButtons")
                        checked: screen.view.enabled
                        onToggled: on => page.setEnabled(on)
                    }
                }
                GlassSettingsCard {
                    width: parent.width
                    DesktopPreferenceRow {
                        objectName: "generatedImagesRow"
                        width: parent.width
                        icon: "photo_library"
                        title: AppLocalizations.current.text("generatedImagesLibrary")
                        subtitle: AppLocalizations.current.text("generatedImagesLibrarySubtitle")
                        tappable: true
                        onTapped: {
                            screen.libraryRequested()
                            libraryPage.open()
                        }
                        AppIcon { name: "chevron_right"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                    }
                }
                SettingsTwoColumn {
                    id: twoColumns
                    width: parent.width
                    first: backendSection
                    second: screen.view.onDevice ? null : serverSection
                }
                Column {
                    id: backendSection
                    spacing: 8
                    ImageGenSectionLabel { text: "Backend" }
                    GlassSettingsCard {
                        width: parent.width
                        padding: 16
                        Column {
                            width: parent.width
                            spacing: 6
                            ImageGenChoice {
                                objectName: "backendChoice"
                                width: parent.width
                                label: "Image generation backend"
                                entries: [{ value: "a1111", text: "AUTOMATIC1111 / Forge" }, { value: "comfyui", text: "ComfyUI" }]
                                value: screen.view.backendValue
                                onChosen: v => page.chooseBackend(v)
                            }
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: screen.view.backendNote
                                font.pixelSize: ThemeProvider.theme.bodySmall
                                color: ThemeProvider.theme.onSurfaceVariant
                            }
                        }
                    }
                }
                Column {
                    id: serverSection
                    visible: !screen.view.onDevice
                    spacing: 8
                    ImageGenSectionLabel { text: AppLocalizations.current.text("serverConnection") }
                    ImageGenServerCard { width: parent.width; model: page }
                }
                Column {
                    visible: screen.view.onDevice
                    width: parent.width
                    spacing: 8
                    ImageGenSectionLabel { text: "On-device checkpoint" }
                    GlassSettingsCard {
                        width: parent.width
                        padding: 16
                        Column {
                            width: parent.width
                            spacing: 8
                            DesktopPreferenceRow {
                                objectName: "onDeviceCheckpointRow"
                                width: parent.width
                                icon: "image"
                                title: screen.view.checkpointTitle
                                subtitle: screen.view.checkpointSubtitle
                                tappable: true
                                onTapped: assetsPage.open()
                                AppIcon { name: "chevron_right"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                            }
                            Row {
                                spacing: 10
                                Button {
                                    objectName: "onDeviceTest"
                                    enabled: !page.testing
                                    text: AppLocalizations.current.text("test")
                                    onClicked: page.startTest()
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: page.statusKind === ImageGenerationSettingsModel.Ok ? AppLocalizations.texts.imageGenPipelineOk : (page.statusKind === ImageGenerationSettingsModel.Problem ? page.statusText : "")
                                    font.pixelSize: ThemeProvider.theme.bodySmall
                                    color: page.statusKind === ImageGenerationSettingsModel.Ok ? ThemeProvider.theme.primary : ThemeProvider.theme.error
                                }
                            }
                        }
                    }
                }
                Column {
                    visible: screen.view.showModelSection
                    width: parent.width
                    spacing: 8
                    ImageGenSectionLabel {
                        text: screen.view.modelSectionTitle
                        info: screen.view.comfy
                        onInfoRequested: help.show("Image model", page.helpText("model"))
                    }
                    GlassSettingsCard {
                        width: parent.width
                        padding: 16
                        ImageGenChoice {
                            objectName: "modelChoice"
                            visible: screen.view.showModelChoice
                            width: parent.width
                            label: screen.view.modelLabel
                            entries: screen.view.modelEntries
                            value: screen.view.modelValue
                            onChosen: v => page.chooseModel(v)
                        }
                        Text {
                            visible: !screen.view.showModelChoice
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: screen.view.modelHint
                            font.pixelSize: ThemeProvider.theme.bodySmall + 1
                            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.7)
                        }
                    }
                }
                ImageGenComfySection {
                    visible: screen.view.comfy
                    width: parent.width
                    model: page
                    onHelpRequested: help.show(AppLocalizations.texts.personaComfyWorkflowLabel, page.helpText("workflow"))
                }
                Column {
                    width: parent.width
                    spacing: 8
                    ImageGenSectionLabel { text: AppLocalizations.current.text("promptOptions") }
                    GlassSettingsCard {
                        width: parent.width
                        DesktopSettingsGrid {
                            width: parent.width
                            ImageGenToggleRow {
                                icon: "edit_note"
                                title: AppLocalizations.current.text("reviewPromptBeforeSending")
                                subtitle: "Edit the image prompt before generating"
                                checked: screen.view.reviewPrompt
                                onToggled: on => page.setToggle("reviewPrompt", on)
                            }
                            ImageGenToggleRow {
                                icon: "auto_awesome"
                                title: AppLocalizations.current.text("autoGenerateImage")
                                subtitle: "Automatically generate image when AI provides a prompt"
                                checked: screen.view.autoGenerate
                                onToggled: on => page.setToggle("autoGenerate", on)
                            }
                        }
                    }
                }
                ImageGenParametersCard {
                    visible: screen.view.showParameters
                    width: parent.width
                    model: page
                }
            }
        }
    }
}
