import QtQuick
import Parvel.App

// A small pill: orange for a warning, green otherwise.
Rectangle {
    id: badge
    property string text: ""
    property bool warning: false
    readonly property color tint: warning ? AppPalette.coral : AppPalette.mint
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: badge.tint
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall
        font.weight: Font.Bold
    }
}
