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
        case "orange": return "#FF9800"
        case "green": return "#4CAF50"
        case "purple": return "#9C27B0"
        case "teal": return "#009688"
        case "pink": return "#E91E63"
        case "indigo": return "#3F51B5"
        case "blue": return "#2196F3"
        case "red": return "#F44336"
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
