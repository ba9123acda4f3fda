import QtQuick
import Parvel.App

// A small label chip: the text in its colour on the same colour at 20 %.
Rectangle {
    id: chip
    property string text: ""
    property color tint: ThemeProvider.theme.primary
    radius: 6
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        color: chip.tint
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall
        font.weight: Font.DemiBold
    }
}
