import QtQuick
import Parvel.App

// The privacy cover: hides the app while it is away, a lock icon in the middle.
Rectangle {
    id: cover
    color: ThemeProvider.theme.dark ? AppPalette.shellDark : AppPalette.lockCoverLight

    AppIcon {
        anchors.centerIn: parent
        name: "lock"
        size: 36
        color: Qt.rgba(1, 1, 1, 0.72)
    }
}
