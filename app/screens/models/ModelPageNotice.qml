import QtQuick
import Parvel.App

// A short result shown at the bottom of a model page for a moment (`duration`,
// or the time `show` is given): green for success, red otherwise. `raised`
// keeps it above the page's floating button.
Rectangle {
    id: box
    property int duration: 3000
    property bool raised: false
    function show(text, success, durationMs) {
        message.text = text
        box.success = success
        timer.interval = durationMs > 0 ? durationMs : box.duration
        timer.restart()
    }
    property bool success: true

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: raised ? 80 : 24
    visible: timer.running
    width: Math.min(message.implicitWidth + 32, parent ? parent.width - 32 : message.implicitWidth + 32)
    height: message.implicitHeight + 20
    radius: 12
    color: success ? AppPalette.successStrong : ThemeProvider.theme.error
    Text {
        font: ThemeProvider.theme.font
        id: message
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "white"
    }
    Timer { id: timer; interval: box.duration }
    readonly property int shownFor: timer.interval
}
