import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Parvel.App

// A persona's picture cut to a rounded rectangle: covering the area at an
// alignment, fitted whole, or heavily blurred. Without round corners the
// picture is decoded once at the size it is shown, never at the photo's full
// size, and drawn as an ordinary image; with them it is painted on a canvas
// cut to the shape (a masking effect over a hidden item drew nothing). A page
// that shows it and is left alone draws nothing. Without a picture, or when it
// cannot be read, a diagonal gradient of `fallbackStops` fills the shape.
Item {
    id: frame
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
    readonly property bool showsPicture: source.length > 0 && picture.status === Image.Ready
    readonly property bool failed: source.length > 0 && picture.status === Image.Error

    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property real grow: mode === "blur" ? blurScale : 1
    // Asked for only once the area has a size: a zero size would decode the whole photo.
    readonly property bool sized: width >= 1 && height >= 1

    function stopAt(i) {
        const stops = fallbackStops || []
        if (stops.length === 0) return [i / 2, "transparent"]
        return stops[Math.min(i, stops.length - 1)]
    }

    Item {
        id: content
        anchors.fill: parent
        visible: frame.cornerRadius <= 0
        clip: true

        LinearGradient {
            anchors.fill: parent
            visible: !frame.showsPicture
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            gradient: Gradient {
                GradientStop { position: frame.stopAt(0)[0]; color: frame.stopAt(0)[1] }
                GradientStop { position: frame.stopAt(1)[0]; color: frame.stopAt(1)[1] }
                GradientStop { position: frame.stopAt(2)[0]; color: frame.stopAt(2)[1] }
            }
        }

        Image {
            id: picture
            objectName: "personaPicture"
            // Decoded to cover (or, fitted, to fit) the area it is drawn on.
            readonly property size area: Qt.size(Math.ceil(frame.width * frame.grow * frame.pixelRatio),
                                                 Math.ceil(frame.height * frame.grow * frame.pixelRatio))
            source: frame.sized ? frame.source : ""
            sourceSize: area
            fillMode: frame.mode === "fit" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            smooth: true
            visible: frame.showsPicture && frame.mode !== "blur"
            // The decoded picture at its own size, placed by the alignment; a fitted one is centred.
            width: frame.mode === "fit" ? frame.width : implicitWidth / frame.pixelRatio
            height: frame.mode === "fit" ? frame.height : implicitHeight / frame.pixelRatio
            x: frame.mode === "fit" ? 0 : (frame.width - width) * (frame.alignX + 1) / 2
            y: frame.mode === "fit" ? 0 : (frame.height - height) * (frame.alignY + 1) / 2
        }

        FastBlur {
            x: picture.x
            y: picture.y
            width: picture.width
            height: picture.height
            visible: frame.showsPicture && frame.mode === "blur"
            source: frame.mode === "blur" ? picture : null
            radius: Math.min(64, frame.blurRadius * 1.5)
        }
    }

    // Round corners: the same picture, gradient or blur painted inside the shape.
    Canvas {
        id: rounded
        objectName: "personaRoundedPicture"
        anchors.fill: parent
        visible: frame.cornerRadius > 0
        readonly property string url: frame.showsPicture ? picture.source.toString() : ""
        readonly property var stops: frame.fallbackStops
        // A picture another canvas already loaded is ready at once and sends no
        // imageLoaded: paint now as well.
        onUrlChanged: {
            if (url.length > 0) loadImage(url)
            requestPaint()
        }
        onImageLoaded: requestPaint()
        onStopsChanged: requestPaint()
        onVisibleChanged: if (visible) requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: frame
            function onModeChanged() { rounded.requestPaint() }
            function onAlignXChanged() { rounded.requestPaint() }
            function onAlignYChanged() { rounded.requestPaint() }
            function onCornerRadiusChanged() { rounded.requestPaint() }
        }
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const w = width, h = height
            if (w < 1 || h < 1) return
            const r = Math.max(0, Math.min(frame.cornerRadius, w / 2, h / 2))
            ctx.beginPath()
            ctx.moveTo(r, 0)
            ctx.arcTo(w, 0, w, h, r)
            ctx.arcTo(w, h, 0, h, r)
            ctx.arcTo(0, h, 0, 0, r)
            ctx.arcTo(0, 0, w, 0, r)
            ctx.closePath()
            ctx.clip()
            const iw = picture.implicitWidth / frame.pixelRatio, ih = picture.implicitHeight / frame.pixelRatio
            if (url.length === 0 || !isImageLoaded(url) || iw <= 0 || ih <= 0) {
                const gradient = ctx.createLinearGradient(0, 0, w, h)
                for (let i = 0; i < 3; ++i) gradient.addColorStop(frame.stopAt(i)[0], frame.stopAt(i)[1])
                ctx.fillStyle = gradient
                ctx.fillRect(0, 0, w, h)
                return
            }
            if (frame.mode === "fit") {
                const fit = Math.min(w / iw, h / ih)
                ctx.drawImage(url, (w - iw * fit) / 2, (h - ih * fit) / 2, iw * fit, ih * fit)
                return
            }
            // Covering (the blur covers the area grown by blurScale, centred).
            const g = frame.grow
            const cover = Math.max(w * g / iw, h * g / ih)
            const dw = iw * cover, dh = ih * cover
            const x = (w - dw) * (frame.alignX + 1) / 2, y = (h - dh) * (frame.alignY + 1) / 2
            if (frame.mode !== "blur") {
                ctx.drawImage(url, x, y, dw, dh)
                return
            }
            // A soft blur without shaders: the picture laid over itself, shifted around a circle.
            const passes = 12
            const reach = Math.min(48, frame.blurRadius)
            ctx.globalAlpha = 1
            ctx.drawImage(url, x, y, dw, dh)
            for (let i = 0; i < passes; ++i) {
                const a = 2 * Math.PI * i / passes
                ctx.globalAlpha = 1 / (i + 2)
                ctx.drawImage(url, x + Math.cos(a) * reach, y + Math.sin(a) * reach, dw, dh)
            }
        }
    }
}
