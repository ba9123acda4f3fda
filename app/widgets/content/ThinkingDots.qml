import QtQuick
import Parvel.App

// Dots that count from none to three, one step every half second. The steps
// ride on the frames drawn anyway; alone, each step draws one frame.
Item {
    id: dots

    property color dotColor: "gray"

    implicitWidth: 14
    implicitHeight: label.implicitHeight
    width: 14

    // Sizes the row like the text it replaces.
    Text { id: label; visible: false; text: "..."; font.pixelSize: ThemeProvider.theme.bodySmall }

    PacedMotion {
        id: count
        running: dots.visible && MotionGate.allowed
        period: 2000
        steps: 4
    }
    Row {
        Repeater {
            model: 3
            delegate: Text {
                required property int index
                text: "."
                color: dots.dotColor
                font.pixelSize: ThemeProvider.theme.bodySmall
                opacity: index < Math.round(count.progress * 4) ? 1 : 0
            }
        }
    }
}
