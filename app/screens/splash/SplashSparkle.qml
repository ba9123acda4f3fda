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
    Canvas {
        anchors.fill: parent
        scale: SplashGeometry.pulse(sparkle.controllerValue, sparkle.phase)
        // Painted once; the pulse only scales it.
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const c = width / 2, R = width / 2, k = 0.18 * R;
            ctx.fillStyle = "white";
            ctx.beginPath();
            ctx.moveTo(c, c - R);
            ctx.quadraticCurveTo(c + k, c - k, c + R, c);
            ctx.quadraticCurveTo(c + k, c + k, c, c + R);
            ctx.quadraticCurveTo(c - k, c + k, c - R, c);
            ctx.quadraticCurveTo(c - k, c - k, c, c - R);
            ctx.closePath();
            ctx.fill();
        }
    }
}
