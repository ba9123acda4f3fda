import QtQuick
import Parvel.App

// A row of the memory pickers: a soft icon tile, a bold title, an optional
// muted subtitle and a check mark on the current choice.
Item {
    id: row
    property string icon: ""
    property color accent: ThemeProvider.theme.primary
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    signal tapped()

    implicitHeight: Math.max(56, texts.implicitHeight + 16)
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: ThemeProvider.theme.onSurface
        opacity: tap.pressed ? 0.08 : 0
    }
    Rectangle {
        id: tile
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 12
        color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.12)
        AppIcon { anchors.centerIn: parent; name: row.icon; size: 22; color: row.accent }
    }
    Column {
        id: texts
        x: tile.x + tile.width + 12
        width: row.width - x - (check.visible ? 36 : 8)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            elide: Text.ElideRight
            text: row.title
            font.weight: Font.Bold
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            color: ThemeProvider.theme.onSurface
        }
        Text {
            visible: row.subtitle.length > 0
            width: parent.width
            wrapMode: Text.WordWrap
            text: row.subtitle
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                           ThemeProvider.theme.onSurface.b, 0.6)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
    AppIcon {
        id: check
        visible: row.checked
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        name: "check"
        size: 20
        color: ThemeProvider.theme.primary
    }
    TapHandler { id: tap; onTapped: row.tapped() }
    KeyTap { onActivated: row.tapped() }
}
