import QtQuick
import Parvel.App

// Dots that count from none to three, one step every half second. Each dot
// appears by an opacity animator, so the count runs on the render thread.
Item {
    id: dots

    property color dotColor: "gray"

    implicitWidth: 14
    implicitHeight: label.implicitHeight
    width: 14

    // Sizes the row like the text it replaces.
    Text { id: label; visible: false; text: "..."; font.pixelSize: ThemeProvider.theme.bodySmall }

    Row {
        Repeater {
            model: 3
            delegate: Text {
                required property int index
                text: "."
                color: dots.dotColor
                font.pixelSize: ThemeProvider.theme.bodySmall
                opacity: 0
                SequentialAnimation on opacity {
                    loops: Animation.Infinite
                    running: dots.visible && MotionGate.allowed
                    PauseAnimation { duration: (index + 1) * 500 }
                    OpacityAnimator { from: 0; to: 1; duration: 0 }
                    PauseAnimation { duration: (3 - index) * 500 }
                    OpacityAnimator { from: 1; to: 0; duration: 0 }
                }
            }
        }
    }
}
