import QtQuick
import Parvel.App

// An information line under a row of the voice settings.
Item {
    id: hint
    property string text: ""
    width: parent ? parent.width : 320
    implicitHeight: line.implicitHeight + 16
    AppIcon {
        id: mark
        x: 18; y: 8
        name: "info"
        size: 16
        color: ThemeProvider.theme.primary
    }
    Text {
        id: line
        x: mark.x + mark.width + 10
        y: 8
        width: hint.width - x - 16
        text: hint.text
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
    }
}
