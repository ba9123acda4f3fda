import QtQuick
import Parvel.App

// A thin bar whose bright spot sweeps with the sparkle controller.
Rectangle {
    id: bar
    property real value: 0
    readonly property var stops: SplashGeometry.stopsFor(value)
    width: 120
    height: 3
    radius: 2
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: bar.stops[0]; color: Qt.rgba(1, 1, 1, 0) }
        GradientStop { position: bar.stops[1]; color: Qt.rgba(1, 1, 1, 0x59 / 255) }
        GradientStop { position: bar.stops[2]; color: Qt.rgba(1, 1, 1, 0) }
    }
}
