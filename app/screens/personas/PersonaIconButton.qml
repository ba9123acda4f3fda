import QtQuick
import QtQuick.Controls
import Parvel.App

// A round icon button of the persona screens (a Material icon, never a text glyph).
Rectangle {
    id: button
    property string icon: "edit"
    property real iconSize: 18
    property color iconColor: ThemeProvider.theme.onSurfaceVariant
    property string tooltip: ""
    signal clicked()
    implicitWidth: 36
    implicitHeight: 36
    radius: width / 2
    color: hover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                   ThemeProvider.theme.onSurface.b, 0.08) : "transparent"
    opacity: enabled ? 1 : 0.4
    AppIcon {
        anchors.centerIn: parent
        name: button.icon
        size: button.iconSize
        color: button.iconColor
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    // Takes the press, so a row or card under the button does not see the tap too.
    MouseArea { anchors.fill: parent; onClicked: button.clicked() }
    KeyTap { onActivated: button.clicked() }
    ToolTip.visible: tooltip.length > 0 && hover.hovered
    ToolTip.text: tooltip
}
