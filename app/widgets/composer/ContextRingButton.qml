import QtQuick
import Parvel.App

// The context meter as a ring: a track circle and an arc from the top,
// clockwise over the share of the context in use.
Rectangle {
    id: button
    property real fraction: 0
    property bool expanded: false
    property string tooltip: ""
    signal tapped()

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property real progress: Math.max(0, Math.min(1, fraction))
    readonly property color trackColor: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                                ThemeProvider.theme.onSurface.b, dark ? 0.22 : 0.18)
    readonly property color arcColor: fraction > 0.8 ? ThemeProvider.theme.error
                                    : fraction > 0.6 ? ThemeProvider.theme.primary
                                    : ThemeProvider.theme.onSurfaceVariant
    width: 40
    height: 40
    radius: 20
    color: expanded ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                              ThemeProvider.theme.primary.b, dark ? 0.18 : 0.12)
                    : (dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05))

    Canvas {
        id: ring
        anchors.fill: parent
        anchors.margins: 10
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = Math.min(width, height) / 2 - 1.1
            ctx.lineWidth = 2.2
            ctx.lineCap = "round"
            ctx.strokeStyle = button.trackColor
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            if (button.progress > 0) {
                ctx.strokeStyle = button.arcColor
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + button.progress * 2 * Math.PI)
                ctx.stroke()
            }
        }
    }
    onProgressChanged: ring.requestPaint()
    onArcColorChanged: ring.requestPaint()
    onTrackColorChanged: ring.requestPaint()

    ToolTipArea { anchors.fill: parent; text: button.tooltip }
    TapHandler { onTapped: button.tapped() }
    KeyTap { onActivated: button.tapped() }
}
