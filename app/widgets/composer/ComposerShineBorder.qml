import QtQuick
import Parvel.App

// The glowing outline of the desktop composer: the top edge with its rounded
// corners, fading down both sides over `sideFraction` of the height.
Canvas {
    id: border
    property color color: ThemeProvider.theme.dark ? AppPalette.lilac : ThemeProvider.theme.primary
    property real cornerRadius: 20
    property real strokeWidth: 1.5
    property real sideFraction: 0.55

    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function rgba(alpha) { return Qt.rgba(border.color.r, border.color.g, border.color.b, alpha) }

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        if (width < 4 || height < 4) return
        var s = strokeWidth
        var left = s / 2, top = s / 2, right = width - s / 2, bottom = height - s / 2
        if (right - left <= 0 || bottom - top <= 0) return
        var r = Math.max(0, Math.min(cornerRadius, Math.min(width, height) / 2))
        ctx.lineWidth = s
        ctx.lineCap = "round"
        ctx.beginPath()
        ctx.moveTo(left, top + r)
        ctx.arcTo(left, top, left + r, top, r)
        ctx.lineTo(right - r, top)
        ctx.arcTo(right, top, right, top + r, r)
        ctx.strokeStyle = rgba(0.85)
        ctx.stroke()
        var end = Math.min(bottom, Math.max(top + r + 1, top + (bottom - top) * sideFraction))
        var xs = [left, right]
        for (var i = 0; i < 2; ++i) {
            if (end - (top + r) < 1) break
            var g = ctx.createLinearGradient(xs[i], top + r, xs[i], end)
            g.addColorStop(0, rgba(0.85))
            g.addColorStop(1, rgba(0))
            ctx.strokeStyle = g
            ctx.beginPath()
            ctx.moveTo(xs[i], top + r)
            ctx.lineTo(xs[i], end)
            ctx.stroke()
        }
    }
}
