import QtQuick
import Parvel.App

// The desktop shell at 900 px and wider, the home screen alone below that;
// the welcome wizard over either on a first start.
Item {
    id: adaptive
    readonly property bool desktop: AdaptiveLayout.prefersDesktopShell(width)
    // The layout shown paints the whole window with opaque colour: nothing
    // under it shows.
    readonly property bool opaque: content.item !== null && content.item.opaque === true
    // The settings page on show as the window crosses the shell's width (its
    // navigation id; null when none shows): the layout coming in shows it
    // again rather than its chats.
    property var carriedSettings: null
    Connections {
        target: content.item
        ignoreUnknownSignals: true
        function onShownSettingsNavIdChanged() { adaptive.carriedSettings = content.item.shownSettingsNavId }
    }
    Loader {
        id: content
        anchors.fill: parent
        // Not on a first run until the wizard is done: it covers the shell.
        active: !(AppBootstrap.initializer && AppBootstrap.initializer.welcomeWizardDue)
        sourceComponent: adaptive.desktop ? shellComponent : homeComponent
        onLoaded: if (adaptive.carriedSettings !== null) item.showSettings(adaptive.carriedSettings)
    }
    // The first-run wizard covers the shell until it is finished or left.
    FileLoader {
        id: wizard
        anchors.fill: parent
        z: 1
        active: AppBootstrap.rootReady && AppBootstrap.initializer.showWelcomeWizard
        file: "screens/welcome/WelcomeWizard.qml"
        initial: () => ({ settingsProvider: AppBootstrap.settingsProvider })
        Binding { target: wizard.item; property: "settingsProvider"; value: wizard.item !== null ? AppBootstrap.settingsProvider : null; when: wizard.item !== null }
        Connections {
            target: wizard.item
            ignoreUnknownSignals: true
            function onClosed() { AppBootstrap.initializer.welcomeWizardClosed() }
        }
    }
    // The provider-and-model choice a send asks for when none is usable.
    ProviderModelSetupHost { z: 2 }
    // Once per run, after the splash: guidance for a user without a working model.
    ProviderGuidanceHost {
        z: 2
        settingsProvider: AppBootstrap.rootReady && AppBootstrap.hasStateHolders() ? AppBootstrap.settingsProvider : null
        due: settingsProvider !== null && AppBootstrap.initializer !== null
             && !AppBootstrap.initializer.showSplash && AppBootstrap.initializer.settingsLoaded
        // The shell's Settings tab; a home screen alone opens them as a page.
        onSettingsRequested: {
            if (!content.item) return
            if (adaptive.desktop) content.item.switchTab(DesktopShellModel.Settings)
            else content.item.openScreen(AppScreen.Settings, "")
        }
    }
    // Once per pairing with a home host: whether to keep chats in sync with it.
    HomeSyncOptInHost {
        anchors.fill: parent
        z: 2
        due: AppBootstrap.rootReady && AppBootstrap.initializer !== null && AppBootstrap.initializer.settingsLoaded
    }
    Component { id: shellComponent; DesktopShell {} }
    Component {
        id: homeComponent
        HomeScreen {
            readonly property bool holdersReady: AppBootstrap.rootReady && AppBootstrap.hasStateHolders()
            chatProvider: holdersReady ? AppBootstrap.chatProvider : null
            settingsProvider: holdersReady ? AppBootstrap.settingsProvider : null
            folderProvider: holdersReady ? AppBootstrap.folderProvider : null
        }
    }
}
