import QtQuick
import Parvel.App

// The desktop Arena tab: the saved runs on the left, the set-up on the right.
Item {
    id: shell
    Rectangle { anchors.fill: parent; color: ThemeProvider.theme.scaffoldBackground }
    ArenaHistoryList {
        id: runs
        width: 300
        height: parent.height
    }
    Rectangle {
        id: divider
        anchors.left: runs.right
        width: 1
        height: parent.height
        color: ThemeProvider.theme.outlineVariant
    }
    ArenaSetupScreen {
        anchors.left: divider.right
        anchors.right: parent.right
        height: parent.height
        embedded: true
    }
}
