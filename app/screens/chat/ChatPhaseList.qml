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
    PacedMotion {
        id: highlight
        running: list.visible && list.labels.length > 0 && MotionGate.allowed
        period: 1600
    }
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
            // The current phase pulses (paced by the frames drawn anyway); a hidden list draws nothing.
            opacity: current && highlight.active ? 0.45 + 0.275 * (1 - Math.cos(2 * Math.PI * highlight.progress)) : 1
        }
    }
}
