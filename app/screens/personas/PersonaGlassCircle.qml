import QtQuick
import QtQuick.Controls
import Parvel.App

// A round glass button of the profile, in the avatar's colours: a sheen-to-fill
// gradient, a light edge and a soft glow; the whole circle is the target.
Item {
    id: circle
    property string icon: "arrow_back"
    property string tooltip: ""
    property color fill: Qt.rgba(1, 1, 1, 0.2)
    property color sheen: Qt.rgba(1, 1, 1, 0.3)
    property color edge: Qt.rgba(1, 1, 1, 0.5)
    property color glow: Qt.rgba(1, 1, 1, 0.2)
    property bool busy: false
    property real diameter: 44
    signal clicked()
    implicitWidth: diameter
    implicitHeight: diameter
    opacity: enabled ? 1 : 0.55

    Rectangle {
        anchors.centerIn: parent
        width: parent.width + 8; height: width; radius: width / 2
        color: circle.glow
        opacity: 0.6
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        border.width: 1
        border.color: circle.edge
        gradient: Gradient {
            GradientStop { position: 0; color: circle.sheen }
            GradientStop { position: 1; color: circle.fill }
        }
    }
    AppIcon {
        anchors.centerIn: parent
        visible: !circle.busy
        name: circle.icon
        size: Math.round(circle.diameter * 0.48)
        color: "white"
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: circle.busy
        running: visible
        width: circle.diameter * 0.6; height: width
        palette.dark: "white"
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { enabled: !circle.busy; onTapped: circle.clicked() }
    KeyTap { enabled: !circle.busy; onActivated: circle.clicked() }
    ToolTip.visible: tooltip.length > 0 && hover.hovered
    ToolTip.text: tooltip
}
