import QtQuick
import Parvel.App

// Dots that count from none to three, one step every half second.
Text {
    id: dots

    property color dotColor: "gray"
    property int count: 0

    text: ".".repeat(count)
    color: dotColor
    font.pixelSize: ThemeProvider.theme.bodySmall
    width: 14

    Timer {
        interval: 500
        repeat: true
        running: dots.visible
        onTriggered: dots.count = (dots.count + 1) % 4
        onRunningChanged: if (!running) dots.count = 0
    }
}
