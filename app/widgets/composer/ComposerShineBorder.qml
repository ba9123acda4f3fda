import QtQuick
import Parvel.App

// The glowing outline of the desktop composer (and of the live reasoning
// panel, the voice panel): the top edge with its rounded corners as a soft
// glow under a sharp line, then the sides: fading down over `sideFraction` of
// the height, or, `wrapped`, running down to the bottom corners with a short
// tail along the bottom edge. Static: it paints again only when what it
// draws changes.
Canvas {
    id: border
    property color color: ThemeProvider.theme.dark ? AppPalette.lilac : ThemeProvider.theme.primary
    property real cornerRadius: 20
    property real strokeWidth: 1.5
    property real sideFraction: 0.55
    property bool wrapped: false

    onColorChanged: requestPaint()
    onCornerRadiusChanged: requestPaint()
    onSideFractionChanged: requestPaint()
    onWrappedChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function rgba(alpha) { return Qt.rgba(border.color.r, border.color.g, border.color.b, alpha) }

    // A path drawn twice: blurred at `glow` opacity, then sharp at `sharp`.
    function glowThenSharp(ctx, path, glow, sharp) {
        ctx.save()
        ctx.shadowColor = rgba(glow)
        ctx.shadowBlur = 4
        ctx.strokeStyle = rgba(glow)
        path()
        ctx.stroke()
        ctx.restore()
        ctx.strokeStyle = rgba(sharp)
        path()
        ctx.stroke()
    }

    // A straight line whose opacity fades from `from` to `to` along it, as a
    // blurred glow and then sharp; shorter than 1 it is not drawn.
    function fadingLine(ctx, x0, y0, x1, y1, from, to) {
        if (Math.hypot(x1 - x0, y1 - y0) < 1) return
        const gradient = function() {
            var g = ctx.createLinearGradient(x0, y0, x1, y1)
            g.addColorStop(0, rgba(from))
            g.addColorStop(1, rgba(to))
            return g
        }
        const line = function() { ctx.beginPath(); ctx.moveTo(x0, y0); ctx.lineTo(x1, y1) }
        ctx.save()
        ctx.shadowColor = rgba(from * 0.5)
        ctx.shadowBlur = 4
        ctx.strokeStyle = gradient()
        line()
        ctx.stroke()
        ctx.restore()
        ctx.strokeStyle = gradient()
        line()
        ctx.stroke()
    }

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
        glowThenSharp(ctx, function() {
            ctx.beginPath()
            ctx.moveTo(left, top + r)
            ctx.arcTo(left, top, left + r, top, r)
            ctx.lineTo(right - r, top)
            ctx.arcTo(right, top, right, top + r, r)
        }, 0.40, 0.85)
        if (!wrapped) {
            var end = Math.min(bottom, Math.max(top + r + 1, top + (bottom - top) * sideFraction))
            fadingLine(ctx, left, top + r, left, end, 0.85, 0)
            fadingLine(ctx, right, top + r, right, end, 0.85, 0)
            return
        }
        var tail = Math.max(12, Math.min(36, (right - left) * 0.22))
        for (var i = 0; i < 2; ++i) {
            var onLeft = i === 0
            var x = onLeft ? left : right
            var inward = onLeft ? 1 : -1
            fadingLine(ctx, x, top + r, x, bottom - r, 0.85, 0.55)
            glowThenSharp(ctx, function() {
                ctx.beginPath()
                ctx.moveTo(x, bottom - r)
                ctx.arcTo(x, bottom, x + inward * r, bottom, r)
            }, 0.28, 0.48)
            fadingLine(ctx, x + inward * r, bottom, x + inward * (r + tail), bottom, 0.42, 0)
        }
    }
}
