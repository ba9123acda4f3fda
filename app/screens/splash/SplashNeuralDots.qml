import QtQuick
import Parvel.App

// The faint grid of dots and links behind the splash logo, each link a thin
// turned rectangle and each dot a round one.
Item {
    id: dots
    Repeater {
        model: SplashGeometry.linesFor(dots.width, dots.height)
        Rectangle {
            required property var modelData
            readonly property real dx: modelData[2] - modelData[0]
            readonly property real dy: modelData[3] - modelData[1]
            x: (modelData[0] + modelData[2] - width) / 2
            y: (modelData[1] + modelData[3] - height) / 2
            width: Math.hypot(dx, dy)
            height: 1
            rotation: Math.atan2(dy, dx) * 180 / Math.PI
            antialiasing: true
            color: Qt.rgba(1, 1, 1, 0.04)
        }
    }
    Repeater {
        model: SplashGeometry.dotsFor(dots.width, dots.height)
        Rectangle {
            required property point modelData
            x: modelData.x - 2.5
            y: modelData.y - 2.5
            width: 5
            height: 5
            radius: 2.5
            antialiasing: true
            color: Qt.rgba(1, 1, 1, 0.06)
        }
    }
}
