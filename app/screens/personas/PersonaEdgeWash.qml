import QtQuick
import Parvel.App

// The avatar's two colours seeping in from the edges, with a glowing frame.
// Strengths and stops differ between the profile page and the Personas tab,
// so they are inputs; the canvas repaints only when a colour or the size changes.
Canvas {
    id: wash
    property color primary: ThemeProvider.theme.primary
    property color secondary: ThemeProvider.theme.secondary
    // Opacity at each edge: top, bottom, left, right.
    property var strengths: [0.55, 0.5, 0.38, 0.38]
    // How far short of the centre a wash runs (0.15 on the page).
    property real reach: 0.15
    property real midStop: 0.1
    property real endStop: 0.6
    property real inset: 3
    property real cornerRadius: 26
    // The area the wash stays inside (rounded corners of a portrait); 0 for none.
    property real clipRadius: 0
    property real rimWidth: 2
    property real glowWidth: 12
    property real glowBlur: 13
    // Rim colours top-left to bottom-right, and the glow's two colours.
    property var rim: [Qt.rgba(primary.r, primary.g, primary.b, 0.75), Qt.rgba(1, 1, 1, 0.35),
                       Qt.rgba(secondary.r, secondary.g, secondary.b, 0.7), Qt.rgba(primary.r, primary.g, primary.b, 0.55)]
    property var glow: [Qt.rgba(primary.r, primary.g, primary.b, 0.32), Qt.rgba(secondary.r, secondary.g, secondary.b, 0.26)]

    enabled: false // touches pass through
    renderStrategy: Canvas.Cooperative
    onPrimaryChanged: requestPaint()
    onSecondaryChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function rgba(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function edge(ctx, x0, y0, x1, y1, c, a) {
        const g = ctx.createLinearGradient(x0, y0, x1, y1)
        g.addColorStop(0, rgba(c, a))
        g.addColorStop(wash.midStop, rgba(c, a * 0.28))
        g.addColorStop(wash.endStop, rgba(c, 0))
        g.addColorStop(1, rgba(c, 0))
        ctx.fillStyle = g
        ctx.fillRect(0, 0, width, height)
    }
    function roundRect(ctx, x, y, w, h, r) {
        ctx.beginPath()
        ctx.moveTo(x + r, y)
        ctx.arcTo(x + w, y, x + w, y + h, r)
        ctx.arcTo(x + w, y + h, x, y + h, r)
        ctx.arcTo(x, y + h, x, y, r)
        ctx.arcTo(x, y, x + w, y, r)
        ctx.closePath()
    }
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const w = width, h = height
        if (w <= 0 || h <= 0) return
        if (clipRadius > 0) {
            roundRect(ctx, 0, 0, w, h, Math.min(clipRadius, w / 2, h / 2))
            ctx.clip()
        }
        // Each wash runs from an edge's middle toward a point just short of the centre.
        const cx = w / 2, cy = h / 2
        edge(ctx, cx, 0, cx, cy - wash.reach * cy, primary, strengths[0])
        edge(ctx, cx, h, cx, cy + wash.reach * cy, secondary, strengths[1])
        edge(ctx, 0, cy, cx - wash.reach * cx, cy, primary, strengths[2])
        edge(ctx, w, cy, cx + wash.reach * cx, cy, secondary, strengths[3])
        const i = wash.inset
        // The glow: a wide stroke under the rim, softened by wider, fainter
        // strokes around it. (The canvas's own shadow blur runs on the CPU
        // and took over a second per portrait, holding up the Personas tab.)
        const glowGradient = ctx.createLinearGradient(0, 0, w, h)
        glowGradient.addColorStop(0, glow[0])
        glowGradient.addColorStop(1, glow[1])
        ctx.save()
        ctx.strokeStyle = glowGradient
        const layers = 6
        ctx.globalAlpha = 1 / layers
        for (let k = layers - 1; k >= 0; --k) {
            ctx.lineWidth = wash.glowWidth + 2 * wash.glowBlur * k / (layers - 1)
            roundRect(ctx, i, i, w - 2 * i, h - 2 * i, wash.cornerRadius)
            ctx.stroke()
        }
        ctx.restore()
        const rimGradient = ctx.createLinearGradient(0, 0, w, h)
        for (let k = 0; k < rim.length; ++k)
            rimGradient.addColorStop(rim.length > 1 ? k / (rim.length - 1) : 0, rim[k])
        ctx.lineWidth = wash.rimWidth
        ctx.strokeStyle = rimGradient
        roundRect(ctx, i, i, w - 2 * i, h - 2 * i, wash.cornerRadius)
        ctx.stroke()
    }
}
