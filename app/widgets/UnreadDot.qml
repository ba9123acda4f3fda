import QtQuick
import Parvel.App

// The green marker of unread community activity.
Rectangle {
    property real diameter: 10
    width: diameter
    height: diameter
    radius: diameter / 2
    color: AppPalette.unreadGreen
    border.width: 1.5
    border.color: ThemeProvider.theme.surface
}
