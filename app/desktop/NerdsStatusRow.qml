import QtQuick
import Parvel.App

// A label in a fixed column, then its value in the tone's colour.
Row {
    id: row
    property string label: ""
    property string value: ""
    property string tone: ""
    spacing: 12

    function toneColor(tone) {
        const t = ThemeProvider.theme
        switch (tone) {
        case "success": return AppPalette.materialGreen
        case "warning": return AppPalette.materialOrange
        case "muted": return t.outline
        case "error": return t.error
        }
        return t.onSurface
    }

    Text {
        width: 100
        text: row.label
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall + 1
        font.weight: Font.DemiBold
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        width: row.width - 112
        text: row.value
        wrapMode: Text.Wrap
        color: row.toneColor(row.tone)
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
}
