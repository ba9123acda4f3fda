import QtQuick
import Parvel.App

// Three dots pulsing in turn while a reply is written.
Row {
    id: dots
    property color color: ThemeProvider.theme.onSurface
    spacing: 4
    height: 10
    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            width: 6; height: 6; radius: 3
            color: dots.color
            anchors.verticalCenter: parent.verticalCenter
            opacity: 0.25
            // Animators: the pulse runs on the render thread.
            SequentialAnimation on opacity {
                loops: Animation.Infinite
                running: dots.visible && MotionGate.allowed
                PauseAnimation { duration: index * 160 }
                OpacityAnimator { from: 0.25; to: 1; duration: 320 }
                OpacityAnimator { from: 1; to: 0.25; duration: 320 }
                PauseAnimation { duration: (2 - index) * 160 }
            }
        }
    }
}
