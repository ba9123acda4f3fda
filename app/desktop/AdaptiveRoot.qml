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
        ShellPlaceholderPage {
            title: "Chats"
            icon: "chat_bubble"
            subtitle: "Your conversations will live here, with folders, search and quick starts."
        }
    }
}
