import QtQuick
import Parvel.App

// The desktop shell at 900 px and wider, the home screen alone below that;
// the welcome wizard over either on a first start.
Item {
    id: adaptive
    readonly property bool desktop: AdaptiveLayout.prefersDesktopShell(width)
    Loader {
        anchors.fill: parent
        sourceComponent: adaptive.desktop ? shellComponent : homeComponent
    }
    // The first-run wizard covers the shell until it is finished or left.
    Loader {
        anchors.fill: parent
        z: 1
        active: AppBootstrap.rootReady && AppBootstrap.initializer.showWelcomeWizard
        sourceComponent: WelcomeWizard {
            settingsProvider: AppBootstrap.settingsProvider
            onClosed: AppBootstrap.initializer.welcomeWizardClosed()
        }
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
