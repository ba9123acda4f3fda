import QtQuick
import Parvel.App

// A small ring: an arc filled to `value` (0 to 1), or a turning quarter arc
// while `value` is negative (progress not known yet).
Item {
    id: spinner
    property real size: 14
    property color color: "white"
    property real value: -1
    readonly property bool indeterminate: value < 0
    width: size
    height: size

    Canvas {
        id: ring
        anchors.fill: parent
        property real sweep: spinner.indeterminate ? 0.25 : Math.max(0, Math.min(1, spinner.value))
        onSweepChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.lineCap = "round"
            ctx.strokeStyle = spinner.color
            ctx.beginPath()
            const r = (width - 2) / 2
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * ring.sweep, false)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
            running: spinner.visible && spinner.indeterminate && MotionGate.allowed
        }
    }
    Connections {
        target: spinner
        function onColorChanged() { ring.requestPaint() }
        function onIndeterminateChanged() { if (!spinner.indeterminate) ring.rotation = 0 }
    }
}
