import QtQuick
import Parvel.App

// The leading icon tile of a settings row.
Rectangle {
    id: tile
    property string icon: "settings"
    property color tint: ThemeProvider.theme.primary
    width: 40; height: 40; radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    AppIcon { anchors.centerIn: parent; name: tile.icon; size: 22; color: tile.tint }
}
