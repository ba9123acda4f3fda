import QtQuick
import QtQuick.Controls
import Parvel.App

// A flat round button showing one icon in the theme's muted colour, with a
// tooltip.
ToolButton {
    id: button
    property string iconName: "info"
    property real iconSize: 18
    property color iconColor: ThemeProvider.theme.onSurfaceVariant
    property string tooltip: ""
    implicitWidth: iconSize + 18
    implicitHeight: iconSize + 18
    padding: 0
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    contentItem: AppIcon {
        name: button.iconName
        size: button.iconSize
        color: button.iconColor
    }
    background: Rectangle {
        radius: width / 2
        color: button.hovered ? Qt.rgba(button.iconColor.r, button.iconColor.g, button.iconColor.b, 0.12) : "transparent"
    }
}
