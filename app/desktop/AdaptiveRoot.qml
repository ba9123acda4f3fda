import QtQuick
import Parvel.App

// The desktop shell at 900 px and wider, the home screen alone below that.
Item {
    id: adaptive
    readonly property bool desktop: AdaptiveLayout.prefersDesktopShell(width)
    Loader {
        anchors.fill: parent
        sourceComponent: adaptive.desktop ? shellComponent : homeComponent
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
