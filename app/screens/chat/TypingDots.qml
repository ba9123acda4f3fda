import QtQuick
import Parvel.App

// The three-dot pulse of a running reply: the dots brighten and fade one
// after another, once every 1.5 s. Paced by the frames the reply draws anyway.
Row {
    id: dots
    property color color: ThemeProvider.theme.onSurface
    spacing: 4
    height: 10

    PacedMotion {
        id: pulse
        running: dots.visible && MotionGate.allowed
        period: 1500
    }
    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            // Each dot's phase: up over the first half, down over the second.
            readonly property real phase: (pulse.progress + 0.2 * index) % 1
            width: 6; height: 6; radius: 3
            color: dots.color
            anchors.verticalCenter: parent.verticalCenter
            opacity: 0.3 + 0.7 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase)
        }
    }
}
