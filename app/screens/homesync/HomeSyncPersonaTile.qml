import QtQuick
import QtQuick.Controls
import Parvel.App

// One persona line of the home-sync picker: avatar, name, where it lives and
// its memories, and the tick.
Item {
    id: tile
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    property bool showDivider: false
    property color avatarColor: ThemeProvider.theme.primary
    property string pictureSource: ""
    signal toggled(bool value)

    implicitHeight: 64
    height: implicitHeight

    Rectangle {
        visible: tile.showDivider
        x: 16
        width: parent.width - 32
        height: 1
        color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                       ThemeProvider.theme.onSurface.b, 0.08)
    }
    PersonaAvatar {
        id: avatar
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        radius: 20
        source: tile.pictureSource
        backgroundColor: tile.avatarColor
        fallbackIcon: "smart_toy"
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: tick.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            elide: Text.ElideRight
            text: tile.title
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            elide: Text.ElideRight
            text: tile.subtitle
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
    CheckBox {
        id: tick
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        checked: tile.checked
        onToggled: tile.toggled(checked)
    }
}
