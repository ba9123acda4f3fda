import QtQuick
import Parvel.App

// One choice of a voice settings picker: icon tile in the accent colour, bold
// title, muted subtitle and a selection mark (or a trailing control instead).
Rectangle {
    id: card
    property string icon: "graphic_eq"
    property string title: ""
    property string subtitle: ""
    property bool selected: false
    property color accent: ThemeProvider.theme.primary
    property bool showMark: true
    // Room for the selection mark or the trailing control.
    property real trailingWidth: 24
    default property alias trailing: trailingHolder.data
    signal tapped()

    readonly property bool dark: ThemeProvider.theme.dark
    width: parent ? parent.width : 320
    implicitHeight: Math.max(64, texts.implicitHeight + 24)
    radius: 18
    color: selected ? Qt.rgba(accent.r, accent.g, accent.b, dark ? 0.18 : 0.10) : ThemeProvider.theme.surface
    border.width: selected ? 1.4 : 1
    border.color: selected ? Qt.rgba(accent.r, accent.g, accent.b, 0.55)
                           : Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                                     ThemeProvider.theme.outlineVariant.b, 0.6)
    opacity: enabled ? 1 : 0.55
    Behavior on color { ColorAnimation { duration: 180 } }

    Rectangle {
        id: tile
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 40; height: 40; radius: 12
        color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.14)
        AppIcon { anchors.centerIn: parent; name: card.icon; size: 22; color: card.accent }
    }
    Column {
        id: texts
        x: tile.x + tile.width + 12
        width: trailingHolder.x - x - 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: card.title
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.Bold
        }
        Text {
            visible: card.subtitle.length > 0
            width: parent.width
            text: card.subtitle
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }
    KeyTap {
        onActivated: card.tapped()
    }
    Item {
        id: trailingHolder
        width: card.trailingWidth
        height: parent.height
        x: card.width - 14 - width
        AppIcon {
            visible: card.showMark && trailingHolder.children.length === 1
            anchors.centerIn: parent
            name: card.selected ? "check_circle" : "radio_button_unchecked"
            size: 22
            color: card.selected ? card.accent : ThemeProvider.theme.outline
        }
    }
}
