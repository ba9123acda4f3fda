import QtQuick
import Parvel.App

// A small icon action of a bubble, its label as tooltip.
Item {
    id: action
    property string icon: "content_copy"
    property string label: ""
    property color tint: ThemeProvider.theme.onSurface
    property real size: 18
    signal activated()
    width: size + 8
    height: size + 8
    AppIcon {
        anchors.centerIn: parent
        name: action.icon
        size: action.size
        color: Qt.rgba(action.tint.r, action.tint.g, action.tint.b, hover.hovered ? 0.95 : 0.7)
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: action.activated() }
    KeyTap { onActivated: action.activated() }
    ToolTipArea { text: action.label }
}
