import QtQuick
import Parvel.App

// How phone traffic is protected; no controls.
GlassSettingsCard {
    id: card
    property var model: null
    padding: 16
    Row {
        width: parent.width
        spacing: 12
        AppIcon { name: "lock"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
        Column {
            width: parent.width - 34
            spacing: 4
            Text {
                text: "Connection security"
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: card.model ? card.model.securityText : ""
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
        }
    }
}
