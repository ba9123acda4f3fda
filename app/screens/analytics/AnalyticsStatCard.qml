import QtQuick
import Parvel.App

// One figure: an icon and a label over the value in large bold text.
GlassSettingsCard {
    id: card
    property string icon: ""
    property string label: ""
    property string value: ""
    property color accent: ThemeProvider.theme.primary
    padding: 16
    // From the texts' own heights, known at once, so the grid places the card right.
    height: 2 * padding + Math.max(18, labelText.implicitHeight) + 8 + valueText.implicitHeight

    Column {
        width: parent.width
        spacing: 8
        Row {
            width: parent.width
            spacing: 8
            AppIcon { name: card.icon; size: 18; color: card.accent }
            Text {
                id: labelText
                width: parent.width - 26
                anchors.verticalCenter: parent.verticalCenter
                text: card.label
                elide: Text.ElideRight
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelSmall + 1
            }
        }
        Text {
            id: valueText
            width: parent.width
            text: card.value
            elide: Text.ElideRight
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.headlineSmall
            font.weight: Font.Bold
        }
    }
}
