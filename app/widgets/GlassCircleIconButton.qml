import QtQuick
import QtQuick.Controls
import Parvel.App

// The round glass button: gradient fill over blur, thin light border, soft shadow.
Item {
    id: button
    property string icon: "more_horiz"
    property real iconSize: 20
    property color iconColor: dark ? Qt.rgba(1, 1, 1, 0.92) : (lightCanvas ? Qt.rgba(0, 0, 0, 0.78) : Qt.rgba(1, 1, 1, 0.95))
    property string tooltip: ""
    property bool active: false
    property real diameter: 46
    property bool prominent: false
    // Undefined: taken from the nearest GlassCanvas.
    property var onCanvas: undefined
    readonly property bool enabledTap: button.tapEnabled
    property bool tapEnabled: true
    // Whether Tab stops here: not when it is the face of another control (a menu's trigger).
    property bool takesKeys: true
    signal clicked()

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property bool canvas: onCanvas === undefined ? GlassCanvas.onCanvas : onCanvas === true
    readonly property bool lightCanvas: canvas && !dark

    implicitWidth: diameter
    implicitHeight: diameter

    // Shadow: a soft dark disc below the circle.
    Rectangle {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: button.prominent ? 5 : 4
        width: button.diameter + (button.prominent ? 10 : 6)
        height: width
        radius: width / 2
        color: "black"
        opacity: button.prominent ? (button.dark ? 0.22 : 0.08) : (button.dark ? 0.12 : 0.05)
    }
    GlassBlur {
        anchors.fill: circle
        radius: button.diameter / 2
        strength: 28
    }
    Rectangle {
        id: circle
        anchors.centerIn: parent
        width: button.diameter
        height: button.diameter
        radius: width / 2
        border.width: button.prominent ? 1.25 : 1
        border.color: button.lightCanvas ? Qt.rgba(0, 0, 0, button.prominent ? 0.14 : 0.12)
                                         : Qt.rgba(1, 1, 1, button.prominent ? (button.dark ? 0.42 : 0.75) : (button.dark ? 0.28 : 0.65))
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop {
                position: 0
                color: button.dark ? Qt.rgba(1, 1, 1, button.prominent ? 0.28 : button.active ? 0.14 : 0.08)
                     : button.lightCanvas ? (button.prominent ? Qt.rgba(1, 1, 1, 0.72) : Qt.rgba(0, 0, 0, button.active ? 0.10 : 0.06))
                     : Qt.rgba(1, 1, 1, button.prominent ? 0.58 : button.active ? 0.42 : 0.28)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
            GradientStop {
                position: 1
                color: button.dark ? Qt.rgba(1, 1, 1, button.prominent ? 0.14 : button.active ? 0.06 : 0.03)
                     : button.lightCanvas ? (button.prominent ? Qt.rgba(1, 1, 1, 0.52) : Qt.rgba(0, 0, 0, button.active ? 0.05 : 0.03))
                     : Qt.rgba(1, 1, 1, button.prominent ? 0.36 : button.active ? 0.22 : 0.12)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.dark ? "white" : "black"
            opacity: mouse.pressed ? 0.12 : mouse.containsMouse && button.tapEnabled ? 0.06 : 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
        }
        AppIcon {
            anchors.centerIn: parent
            name: button.icon
            size: button.iconSize
            color: button.iconColor
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: circle
        hoverEnabled: true
        enabled: button.tapEnabled
        cursorShape: button.tapEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
    KeyTap {
        id: keys
        anchors.fill: circle
        enabled: button.tapEnabled && button.takesKeys
        radius: button.diameter / 2
        onActivated: button.clicked()
    }
    ToolTip.visible: button.tooltip.length > 0 && (mouse.containsMouse || keys.activeFocus && KeyboardFocus.shown)
    ToolTip.text: button.tooltip
    ToolTip.delay: 500
}
