import QtQuick
import QtQuick.Controls
import Parvel.App

// A plain round icon button of the wizard (back, reset).
Rectangle {
    id: button
    property string icon: ""
    property color iconColor: "white"
    property string tooltip: ""
    signal clicked()
    width: 42
    height: 42
    radius: width / 2
    color: Qt.rgba(iconColor.r, iconColor.g, iconColor.b, hover.hovered ? 0.16 : 0.08)
    border.width: 1
    border.color: Qt.rgba(iconColor.r, iconColor.g, iconColor.b, 0.18)
    Accessible.role: Accessible.Button
    Accessible.name: button.tooltip
    AppIcon { anchors.centerIn: parent; name: button.icon; size: 20; color: button.iconColor }
    ToolTip.visible: hover.hovered && button.tooltip.length > 0
    ToolTip.text: button.tooltip
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: button.clicked() }
    KeyTap {
        radius: button.radius
        background: AppPalette.shellDark
        onActivated: button.clicked()
    }
}
