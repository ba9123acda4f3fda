import QtQuick

// A small turning arc that shows work in progress.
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
    Rectangle {
        width: 4; height: 4; radius: 2
        color: spinner.color
        x: spinner.width / 2 - 2 + (spinner.width / 2 - 1) * Math.cos(angle)
        y: spinner.height / 2 - 2 + (spinner.height / 2 - 1) * Math.sin(angle)
        property real angle: 0
        NumberAnimation on angle { from: 0; to: 2 * Math.PI; duration: 900; loops: Animation.Infinite; running: spinner.visible }
    }
}
