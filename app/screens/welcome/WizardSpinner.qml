import QtQuick
import Parvel.App

// A small turning arc that shows work in progress. The dot circles by a
// rotation animator on the render thread, and only while it is shown and the
// window may show decorative motion.
Item {
    id: spinner
    property real size: 16
    property color color: "white"
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.25)
    }
    Item {
        id: wheel
        anchors.fill: parent
        Rectangle {
            width: 4; height: 4; radius: 2
            color: spinner.color
            x: spinner.width - 5
            y: spinner.height / 2 - 2
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
            running: spinner.visible && MotionGate.allowed
                     && spinner.Window.visibility !== Window.Minimized && spinner.Window.visibility !== Window.Hidden
        }
    }
}
