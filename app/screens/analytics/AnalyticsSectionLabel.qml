import QtQuick
import Parvel.App

// A section heading of the analytics page.
Text {
    leftPadding: 4
    color: ThemeProvider.theme.primary
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.labelSmall + 1
    font.weight: Font.DemiBold
}
