import QtQuick
import Parvel.App

// A section's title over its card, in bold.
Text {
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.titleSmall
    font.bold: true
    color: ThemeProvider.theme.onSurfaceVariant
}
