import QtQuick
import Parvel.App

// A heading of the prompt screens.
Text {
    topPadding: 12
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.titleSmall
    font.bold: true
    font.letterSpacing: -0.2
    color: ThemeProvider.theme.onSurface
}
