import QtQuick
import Parvel.App

// A card that says there is nothing to show yet.
GlassSettingsCard {
    id: card
    property string text: ""
    padding: 16
    height: implicitHeight
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: card.text
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
}
