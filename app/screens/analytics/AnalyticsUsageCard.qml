import QtQuick
import Parvel.App

// Uses per model or per tool: one bar split by count, then a row per entry
// with its colour (or icon), name and count with its share.
GlassSettingsCard {
    id: card
    property var rows: []
    property bool withIcons: false
    padding: 16
    height: implicitHeight

    function colorFor(key) {
        const t = ThemeProvider.theme
        switch (key) {
        case "primary": return t.primary
        case "tertiary": return t.tertiary
        case "orange": return AppPalette.materialOrange
        case "green": return AppPalette.materialGreen
        case "purple": return AppPalette.materialPurple
        case "teal": return AppPalette.materialTeal
        case "pink": return AppPalette.materialPink
        case "indigo": return AppPalette.materialIndigo
        case "blue": return AppPalette.materialBlue
        case "red": return AppPalette.materialRed
        }
        return t.primary
    }

    Column {
        width: parent.width
        spacing: 12
        Rectangle {
            width: parent.width
            height: 24
            radius: 6
            clip: true
            color: ThemeProvider.theme.surfaceContainerHighest
            Row {
                anchors.fill: parent
                Repeater {
                    model: card.rows
                    Rectangle {
                        required property var modelData
                        width: card.width > 0 ? modelData.fraction * (card.width - 2 * card.padding) : 0
                        height: 24
                        color: card.colorFor(modelData.colorKey)
                    }
                }
            }
        }
        Repeater {
            model: card.rows
            Row {
                required property var modelData
                width: parent.width
                spacing: 10
                Item {
                    width: 16; height: 20
                    Rectangle {
                        visible: !card.withIcons
                        anchors.centerIn: parent
                        width: 12; height: 12; radius: 3
                        color: card.colorFor(modelData.colorKey)
                    }
                    AppIcon {
                        visible: card.withIcons
                        anchors.centerIn: parent
                        name: card.withIcons ? modelData.icon : ""
                        size: 16
                        color: card.colorFor(modelData.colorKey)
                    }
                }
                Text {
                    width: parent.width - 26 - countText.width - 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                    elide: Text.ElideRight
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
                Text {
                    id: countText
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.countText
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
            }
        }
    }
}
