import QtQuick
import Parvel.App

// A four-pointed star that pulses with the sparkle controller, out of step by its phase.
Item {
    id: sparkle
    property real size: 20
    property real phase: 0
    property real controllerValue: 0
    width: size
    height: size
    SplashFan {
        anchors.fill: parent
        scale: SplashGeometry.pulse(sparkle.controllerValue, sparkle.phase)
        shape: SplashFan.Sparkle
        color: "white"
    }
}
