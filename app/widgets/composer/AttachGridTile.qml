import QtQuick
import Parvel.App

// A square tile of the attachment menu: an icon over a label.
Rectangle {
    id: tile
    property string icon: ""
    property string label: ""
    property bool enabledTile: true
    signal tapped()
    implicitHeight: 88
    radius: 14
    color: enabledTile ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                                 ThemeProvider.theme.primaryContainer.b, 0.45)
                       : Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                                 ThemeProvider.theme.surfaceContainerHighest.b, 0.55)
    Column {
        anchors.centerIn: parent
        width: parent.width - 12
        spacing: 6
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: tile.icon
            size: 26
            color: tile.enabledTile ? ThemeProvider.theme.primary : ThemeProvider.theme.outline
        }
        Text {
            width: parent.width
            text: tile.label
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelMedium
            color: tile.enabledTile ? ThemeProvider.theme.onSurface : ThemeProvider.theme.outline
        }
    }
    TapHandler { enabled: tile.enabledTile; onTapped: tile.tapped() }
    KeyTap { enabled: tile.enabledTile; onActivated: tile.tapped() }
}
