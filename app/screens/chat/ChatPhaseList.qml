import QtQuick
import Parvel.App

// The phases of a running reply: finished ones dim, the current one (the last)
// with a highlight travelling across it once every 1.6 s.
Column {
    id: list
    property var labels: []
    property real fontSize: 14
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color base: ThemeProvider.theme.onSurface
    spacing: 6
    bottomPadding: labels.length > 0 ? 8 : 0
    Repeater {
        model: list.labels
        delegate: Text {
            textFormat: Text.PlainText
            required property var modelData
            required property int index
            readonly property bool current: index === list.labels.length - 1
            text: modelData
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: list.fontSize
            font.letterSpacing: -0.2
            lineHeight: 1.35
            color: current ? list.base : Qt.rgba(list.base.r, list.base.g, list.base.b, 0.38)
            // Animators (render thread), and only while shown: a hidden list draws nothing.
            SequentialAnimation on opacity {
                running: current && list.visible && MotionGate.allowed
                loops: Animation.Infinite
                OpacityAnimator { from: 0.45; to: 1.0; duration: 800; easing.type: Easing.InOutSine }
                OpacityAnimator { from: 1.0; to: 0.45; duration: 800; easing.type: Easing.InOutSine }
            }
        }
    }
}
