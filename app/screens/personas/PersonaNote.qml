import QtQuick
import Parvel.App

// A line of secondary text on the persona screens.
Text {
    wrapMode: Text.Wrap
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.bodySmall
    color: ThemeProvider.theme.onSurfaceVariant
}
