import QtQuick
import Parvel.App

// A persona's picture cut to a rounded rectangle, drawn on a canvas (which
// every renderer supports): covering the area at an alignment, fitted whole,
// or heavily blurred (the picture drawn many times around a circle and
// averaged). Without a picture, or when it cannot be read, a diagonal
// gradient of `fallbackStops` fills the shape. It repaints only when the
// picture, the size or a colour changes.
Canvas {
    id: canvas
    property string source: ""
    // "cover", "fit" or "blur".
    property string mode: "cover"
    property real cornerRadius: 0
    // Where a covering picture is anchored, -1 .. 1 on each axis.
    property real alignX: 0
    property real alignY: 0
    // How much larger than the area a blurred picture is drawn.
    property real blurScale: 1.18
    // [[position, color], ...] of the fallback's top-left to bottom-right gradient.
    property var fallbackStops: [[0, ThemeProvider.theme.primary], [1, ThemeProvider.theme.secondary]]
    // How far the blur reaches, in pixels.
    property real blurRadius: 36
    readonly property bool showsPicture: source.length > 0 && picture.status === Image.Ready && loadedSource === source
    readonly property bool failed: source.length > 0 && picture.status === Image.Error
    property string loadedSource: ""

    renderStrategy: Canvas.Cooperative
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onFallbackStopsChanged: requestPaint()
    onCornerRadiusChanged: requestPaint()
    onAlignXChanged: requestPaint()
    onAlignYChanged: requestPaint()

    // Tells whether the picture can be read and its size; the canvas draws its own load of it.
    Image {
        id: picture
        visible: false
        source: canvas.source
        asynchronous: true
        cache: false
        sourceSize: Qt.size(64, 64)
        onStatusChanged: {
            if (status === Image.Ready) canvas.loadImage(source)
            canvas.requestPaint()
        }
    }
    onSourceChanged: loadedSource = ""
    onImageLoaded: {
        if (isImageLoaded(source)) loadedSource = source
        requestPaint()
    }
    readonly property real pictureRatio: picture.implicitHeight > 0 ? picture.implicitWidth / picture.implicitHeight : 1

    function shape(ctx) {
        const r = Math.min(cornerRadius, width / 2, height / 2)
        ctx.beginPath()
        if (r <= 0) {
            ctx.rect(0, 0, width, height)
        } else {
            ctx.moveTo(r, 0)
            ctx.arcTo(width, 0, width, height, r)
            ctx.arcTo(width, height, 0, height, r)
            ctx.arcTo(0, height, 0, 0, r)
            ctx.arcTo(0, 0, width, 0, r)
        }
        ctx.closePath()
    }
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (width <= 0 || height <= 0) return
        shape(ctx)
        ctx.clip()
        const iw = pictureRatio, ih = 1
        if (!showsPicture) {
            const g = ctx.createLinearGradient(0, 0, width, height)
            for (let i = 0; i < fallbackStops.length; ++i)
                g.addColorStop(fallbackStops[i][0], fallbackStops[i][1])
            ctx.fillStyle = g
            ctx.fillRect(0, 0, width, height)
            if (mode !== "blur" || !showsPicture) return
        }
        if (mode === "fit") {
            const s = Math.min(width / iw, height / ih)
            const w = iw * s, h = ih * s
            ctx.drawImage(source, (width - w) / 2, (height - h) / 2, w, h)
            return
        }
        const grow = mode === "blur" ? blurScale : 1
        const s = Math.max(width / iw, height / ih) * grow
        const w = iw * s, h = ih * s
        const x = (width - w) * (alignX + 1) / 2, y = (height - h) * (alignY + 1) / 2
        if (mode !== "blur") {
            ctx.drawImage(source, x, y, w, h)
            return
        }
        // A running average of copies around two circles: each new copy weighs 1 / (n + 1).
        ctx.drawImage(source, x, y, w, h)
        let n = 1
        for (const ring of [0.5, 1]) {
            for (let k = 0; k < 12; ++k) {
                const a = (k / 12 + ring / 24) * 2 * Math.PI
                ctx.globalAlpha = 1 / (n + 1)
                ctx.drawImage(source, x + Math.cos(a) * blurRadius * ring, y + Math.sin(a) * blurRadius * ring, w, h)
                ++n
            }
        }
        ctx.globalAlpha = 1
    }
}
