import QtQuick
import Parvel.App

// A wide row of the attachment menu: icon, title over subtitle, chevron.
Rectangle {
    id: tile
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    signal tapped()
    implicitHeight: 66
    radius: 14
    color: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                   ThemeProvider.theme.surfaceContainerHighest.b, 0.65)
    Rectangle {
        id: badge
        width: 42; height: 42; radius: 12
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                       ThemeProvider.theme.primaryContainer.b, 0.55)
        AppIcon { anchors.centerIn: parent; name: tile.icon; size: 22; color: ThemeProvider.theme.primary }
    }
    Column {
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: tile.title
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.bold: true
            color: ThemeProvider.theme.onSurface
        }
        Text {
            width: parent.width
            text: tile.subtitle
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    AppIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        size: 20
        color: ThemeProvider.theme.onSurfaceVariant
    }
    TapHandler { onTapped: tile.tapped() }
    KeyTap { onActivated: tile.tapped() }
}
