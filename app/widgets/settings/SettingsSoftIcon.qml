import QtQuick
import Parvel.App

// The tinted icon tile of the preference rows and sliders.
Rectangle {
    property string icon: ""
    property real tileSize: 40
    property real glyphSize: 22
    width: tileSize
    height: tileSize
    radius: 10
    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.12)
    AppIcon {
        anchors.centerIn: parent
        name: parent.icon
        size: parent.glyphSize
        color: ThemeProvider.theme.primary
    }
}
