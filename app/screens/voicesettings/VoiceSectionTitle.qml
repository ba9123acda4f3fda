import QtQuick
import Parvel.App

// The title over a card of the voice settings.
Text {
    width: parent ? parent.width : 320
    topPadding: 6
    elide: Text.ElideRight
    color: ThemeProvider.theme.primary
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.bodySmall
    font.weight: Font.DemiBold
    font.letterSpacing: 0.4
}
