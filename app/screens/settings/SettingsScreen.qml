import QtQuick
import QtQuick.Controls
import Parvel.App

// The settings hub. Embedded in the desktop shell, or on a wide window, it is two
// panes: the navigation list and a detail pane showing the selected screen or the
// settings list. Pushed as a page it draws its own glass header.
Rectangle {
    id: screen
    property bool embedded: false
    property string initialNavId: ""
    // The persona list opens with the editor for a new prompt.
    property bool openPersonaEditor: false
    // The appearance page opens with its full-width replies switch in view.
    property bool focusFullWidth: false
    property SettingsProvider settingsProvider: null
    // The chat engine, when the host has one: model choices also reach the open chat.
    property QtObject chatProvider: null
    // The folder list, reloaded after a backup is restored.
    property QtObject folderProvider: null
    signal back()
    // A page of the hub opened a chat (a transcription job's card): the host shows it.
    signal chatOpened(string conversationId)

    readonly property bool twoPane: embedded || AdaptiveLayout.isTabletClassLayout(width)
    // On a narrow window a row's screen takes the list's place as a page of its
    // own: the header carries that screen's title (its own, else the
    // navigation's) and no longer the hub's actions.
    readonly property Item narrowPage: {
        if (twoPane || hub.page === SettingsHubModel.NoPage) return null
        for (let i = 0; i < pane.children.length; ++i) {
            const child = pane.children[i]
            if (child.active === true && child.item) return child.item
        }
        return null
    }
    readonly property string narrowPageTitle: {
        if (!narrowPage) return ""
        const own = typeof narrowPage.title === "string" ? narrowPage.title : ""
        return own.length > 0 ? own : hub.selectedTitle
    }
    // The navigation's selected id ("" on the first page): a window that
    // changes its layout opens the settings there again.
    readonly property string selectedNavId: hub.selectedNavId
    color: embedded ? ThemeProvider.theme.surface : (ThemeProvider.theme.dark ? AppPalette.pageBackdropDark : AppPalette.pageBackdropLight)

    SettingsHubModel {
        id: hub
        settingsProvider: screen.settingsProvider
        Component.onCompleted: if (screen.initialNavId.length > 0) initialNavId = screen.initialNavId
    }
    ServersModel {
        id: servers
        settingsProvider: screen.settingsProvider
        onMessage: function(text, tone) {
            GlassToast.show(tone === "error" ? "error" : "info", text,
                            tone === "success" ? AppPalette.success : tone === "partial" ? AppPalette.warning : AppPalette.danger)
        }
    }
    Connections {
        target: hub
        function onActionRequested(id) {
            if (id !== "server.add") return
            addServerSheet.hideLocalNetwork = false
            addServerSheet.open()
        }
    }

    // Opens a screen a page's own chat (the picture library's) asks for and
    // answers whether it could: the hub's pages, its servers page and the
    // on-device models open here; anything else goes to the layout around the
    // hub when it gave an opener.
    property var screenOpener: null
    function openScreen(which, argument) {
        if (which === AppScreen.Providers) {
            providersPage.active = true
            return true
        }
        if (which === AppScreen.LocalModels) {
            localModelsPage.active = true
            return true
        }
        if (AppScreen.isSettingsPage(which) && which !== AppScreen.NewPersona) {
            const section = AppScreen.settingsSectionOf(which)
            if (section.length === 0) hub.closePage()
            else hub.selectNavId(section, true)
            return true
        }
        return screen.screenOpener ? screen.screenOpener(which, argument ?? "") : false
    }

    function openAccount() { hub.selectNavId("account", true) }
    function openPhone() { hub.selectNavId("desktopHost", true) }

    GlassPageHeader {
        id: header
        visible: !screen.embedded
        width: parent.width
        title: screen.narrowPageTitle.length > 0 ? screen.narrowPageTitle : AppLocalizations.current.text("settingsTitle")
        hasBack: true
        // A narrow window shows a row's screen in place of the list: back
        // returns to the list first, and only then leaves the settings.
        onBack: {
            if (!screen.twoPane && hub.page !== SettingsHubModel.NoPage) hub.closePage()
            else screen.back()
        }
        SettingsHeaderActions {
            visible: !screen.embedded && screen.narrowPage === null
            advanced: hub.advanced
            signedIn: hub.signedIn
            onAdvancedToggled: on => hub.advanced = on
            onAccountRequested: screen.openAccount()
            onPhoneRequested: screen.openPhone()
        }
    }

    // In the desktop's Settings tab the shell draws no page header: the hub's
    // own actions sit in a row above the two panes.
    Item {
        id: embeddedHeader
        objectName: "settingsEmbeddedHeader"
        visible: screen.embedded
        width: parent.width
        height: visible ? 66 : 0
        Text {
            x: 24
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - embeddedActions.width - 40
            elide: Text.ElideRight
            text: AppLocalizations.current.text("settingsTitle")
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.Bold
        }
        SettingsHeaderActions {
            id: embeddedActions
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            plainSurface: true
            advanced: hub.advanced
            signedIn: hub.signedIn
            onAdvancedToggled: on => hub.advanced = on
            onAccountRequested: screen.openAccount()
            onPhoneRequested: screen.openPhone()
        }
    }

    Rectangle {
        id: sheet
        y: screen.embedded ? embeddedHeader.height : header.height
        width: parent.width
        height: parent.height - y
        color: ThemeProvider.theme.surface
        radius: screen.embedded ? 0 : 28

        ListView {
            id: nav
            objectName: "settingsNav"
            visible: screen.twoPane
            x: 12; y: 12
            width: 272
            height: parent.height - 24
            model: hub.navRows
            clip: true
            // The rows move the keyboard themselves (one Tab stop, arrows between rows).
            keyNavigationEnabled: false
            delegate: SettingsNavItem {
                onHeaderTapped: function(id) { hub.tapGroupHeader(id) }
                onChevronTapped: function(id) { hub.toggleGroup(id) }
                onEntryTapped: function(id) { hub.tapEntry(id) }
            }
        }
        Rectangle {
            id: divider
            visible: screen.twoPane
            x: nav.x + nav.width + 8
            width: 1
            height: parent.height
            color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                           ThemeProvider.theme.outlineVariant.b, 0.4)
        }
        Item {
            id: pane
            objectName: "settingsDetailPane"
            x: screen.twoPane ? divider.x + 1 : 0
            width: parent.width - x
            height: parent.height
            clip: true

            SettingsSectionList {
                anchors.fill: parent
                visible: hub.page === SettingsHubModel.NoPage
                hub: hub
                sectionKey: hub.sectionKey
                settingsProvider: screen.settingsProvider
                chatProvider: screen.chatProvider
                servers: servers
                onMoreServersRequested: providersPage.active = true
                onAddServerRequested: {
                    addServerSheet.hideLocalNetwork = servers.remoteActive
                    addServerSheet.open()
                }
                onEditServerRequested: function(target, id) { connectSheet.openFor(target, id) }
                onEngineRequested: {
                    // The on-device profile becomes active first; the sheet then picks its engine.
                    servers.activate("on_device")
                    engineSheet.open()
                }
            }
            Loader {
                id: pageLoader
                objectName: "settingsPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.AppLockSettings
                sourceComponent: AppLockSettingsScreen { embedded: true }
            }
            Loader {
                objectName: "transcriptionPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.TranscriptionSettings
                sourceComponent: TranscriptionSettingsScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                    chatProvider: screen.chatProvider
                    onChatOpened: function(id) { screen.chatOpened(id) }
                }
            }
            Loader {
                objectName: "voicePage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.VoiceSettings
                sourceComponent: VoiceSettingsScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                }
            }
            Loader {
                objectName: "accountPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.Account
                sourceComponent: AccountScreen { embedded: true; settingsProvider: screen.settingsProvider }
            }
            Loader {
                objectName: "settingsModelsPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.ServerModelManagement
                sourceComponent: ServerModelManagementScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                    chatProvider: screen.chatProvider
                }
            }
            Loader {
                objectName: "settingsAnalyticsPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.Analytics
                sourceComponent: AnalyticsScreen { embedded: true }
            }
            Loader {
                objectName: "settingsCloudBackupPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.CloudBackup
                sourceComponent: CloudBackupScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                    chatProvider: screen.chatProvider
                    folderProvider: screen.folderProvider
                    onAccountRequested: hub.selectNavId("account", true)
                }
            }
            Loader {
                objectName: "settingsMemoryPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.Memory
                sourceComponent: MemoryScreen {
                    embedded: screen.twoPane
                    settingsProvider: screen.settingsProvider
                    onCloseRequested: hub.selectNavId("data", false)
                }
            }
            Loader {
                objectName: "settingsToolsPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.ToolSettings
                sourceComponent: ToolSettingsScreen {
                    embedded: screen.twoPane
                    settingsProvider: screen.settingsProvider
                    onBack: hub.selectNavId("advanced", false)
                }
            }
            Loader {
                objectName: "settingsLegalPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.PrivacyPolicy || hub.page === SettingsHubModel.TermsOfService
                sourceComponent: LegalDocumentPage {
                    embedded: true
                    document: hub.page === SettingsHubModel.TermsOfService ? "terms" : "privacy"
                }
            }
            Loader {
                objectName: "settingsFeatureRequestsPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.FeatureRequests
                sourceComponent: FeatureRequestsScreen { embedded: true }
            }
            Loader {
                objectName: "settingsChangelogPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.Changelog
                sourceComponent: ChangelogScreen { embedded: true }
            }
            Loader {
                objectName: "settingsPersonasPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.SystemPrompts
                sourceComponent: SystemPromptsScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                    openEditorOnStart: screen.openPersonaEditor
                }
            }
            Loader {
                objectName: "settingsAppearancePage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.AppearanceSettings
                sourceComponent: AppearanceSettingsScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                    focusFullWidth: screen.focusFullWidth
                }
            }
            Loader {
                objectName: "settingsImageGenerationPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.ImageGenerationSettings
                sourceComponent: ImageGenerationSettingsScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                    chatProvider: screen.chatProvider
                    screenOpener: screen.openScreen
                }
            }
            Loader {
                objectName: "settingsRemoteAccessPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.RemoteAccess
                sourceComponent: RemoteAccessScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                }
            }
            Loader {
                objectName: "settingsDesktopHostPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.DesktopHost
                sourceComponent: DesktopHostScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                }
            }
            Loader {
                objectName: "settingsParametersPage"
                anchors.fill: parent
                active: hub.page === SettingsHubModel.ModelParameters
                sourceComponent: ModelParametersScreen {
                    embedded: true
                    settingsProvider: screen.settingsProvider
                }
            }
        }
    }

    GlobalDownloadFAB {
        anchors.top: parent.top
        settingsProvider: screen.settingsProvider
    }
    OnDeviceEngineSheet {
        id: engineSheet
        parent: Overlay.overlay
        settingsProvider: screen.settingsProvider
        onBrowseRequested: localModelsPage.active = true
    }
    // The on-device models as a page of their own over the hub.
    Loader {
        id: localModelsPage
        objectName: "localModelsPage"
        anchors.fill: parent
        active: false
        sourceComponent: LocalModelsScreen {
            settingsProvider: screen.settingsProvider
            onBack: localModelsPage.active = false
        }
    }
    AddServerSheet { id: addServerSheet; onChosen: function(target) { connectSheet.openFor(target, "") } }
    ServerConnectSheet { id: connectSheet; settingsProvider: screen.settingsProvider }
    // "More servers" opens the servers screen as a page of its own over the hub.
    Loader {
        id: providersPage
        objectName: "providersPage"
        anchors.fill: parent
        active: false
        sourceComponent: ProvidersScreen {
            settingsProvider: screen.settingsProvider
            onBack: providersPage.active = false
        }
    }
}
