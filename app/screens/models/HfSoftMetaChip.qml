import QtQuick
import Parvel.App

// A small rounded label, semi-bold, on a faint fill of the text colour.
Rectangle {
    id: chip
    property string text: ""
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 6
    radius: 8
    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.07)
    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: ThemeProvider.theme.labelSmall
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurfaceVariant
    }
}
