import QtQuick
import QtQuick.Controls
import Parvel.App

// The chat font drop-down: the chosen family (or "System Default"); the list
// draws every family in itself.
Rectangle {
    id: picker
    property var choices: []
    property string family: ""
    signal chosen(string family)
    readonly property string label: {
        for (let i = 0; i < choices.length; ++i)
            if (choices[i].value === family) return choices[i].label
        return family
    }

    width: parent ? parent.width : 300
    height: 44
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: ThemeProvider.theme.outlineVariant

    Text {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        text: picker.label
        font.family: picker.family.length > 0 ? picker.family : "Inter"
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurface
    }
    AppIcon {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "arrow_drop_down"
        size: 22
        color: ThemeProvider.theme.onSurfaceVariant
    }
    TapHandler { onTapped: list.open() }
    KeyTap { onActivated: list.open() }

    Popup {
        id: list
        y: picker.height + 4
        width: picker.width
        padding: 4
        background: Rectangle {
            radius: 12
            color: ThemeProvider.theme.surfaceContainerHigh
            border.width: 1
            border.color: ThemeProvider.theme.outlineVariant
        }
        contentItem: Column {
            Repeater {
                model: picker.choices
                delegate: Rectangle {
                    id: item
                    required property var modelData
                    width: list.availableWidth
                    height: 38
                    radius: 8
                    color: modelData.value === picker.family
                           ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.14)
                           : (hover.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent")
                    Text {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.modelData.label
                        font.family: item.modelData.value.length > 0 ? item.modelData.value : "Inter"
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        color: ThemeProvider.theme.onSurface
                    }
                    HoverHandler { id: hover }
                    TapHandler { onTapped: { picker.chosen(item.modelData.value); list.close() } }
                    KeyTap { onActivated: { picker.chosen(item.modelData.value); list.close() } }
                }
            }
        }
    }
}
