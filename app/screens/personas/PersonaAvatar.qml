import QtQuick
import Parvel.App

// A persona's round avatar: the picture covering the circle, anchored at the
// focus point and zoomed around it, or the fallback icon on the background
// colour. `source` is an already resolved file URL (empty: no usable file);
// the picture is decoded at display size and cut to the circle on a canvas,
// which every renderer supports.
Item {
    id: avatar
    property string source: ""
    property real radius: 22
    property color backgroundColor: ThemeProvider.theme.surfaceContainerHighest
    property real focusX: 0
    property real focusY: -0.28
    property real zoom: 1
    property string fallbackIcon: "face"
    property color iconColor: ThemeProvider.theme.onSecondary
    readonly property bool showsImage: source.length > 0 && probe.status === Image.Ready

    width: radius * 2
    height: radius * 2
    onFocusXChanged: circle.requestPaint()
    onFocusYChanged: circle.requestPaint()
    onZoomChanged: circle.requestPaint()

    Rectangle {
        anchors.fill: parent
        radius: avatar.radius
        color: avatar.backgroundColor
        visible: !avatar.showsImage
        AppIcon {
            anchors.centerIn: parent
            name: avatar.fallbackIcon
            size: avatar.radius * 1.2
            color: avatar.iconColor
        }
    }
    // Loads the picture and tells its size; the canvas draws it.
    Image {
        id: probe
        visible: false
        source: avatar.source
        asynchronous: true
        // Not kept in the process's picture cache, which outlives the window.
        cache: false
        // Decoded once for the largest zoom (3.5) at the drawn size, never at the file's own size.
        sourceSize: Qt.size(Math.min(1024, avatar.radius * 7), Math.min(1024, avatar.radius * 7))
        // A picture another canvas already loaded is ready at once and sends no
        // imageLoaded: paint now as well.
        onStatusChanged: if (status === Image.Ready) {
            circle.loadImage(source)
            circle.requestPaint()
        }
    }
    Canvas {
        id: circle
        anchors.fill: parent
        visible: avatar.showsImage
        onImageLoaded: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const iw = probe.implicitWidth, ih = probe.implicitHeight
            if (!isImageLoaded(probe.source) || iw <= 0 || ih <= 0) return
            const side = Math.min(width, height)
            // Cover the square, anchored at the focus point...
            const cover = Math.max(side / iw, side / ih)
            const w = iw * cover, h = ih * cover
            const fx = (avatar.focusX + 1) / 2, fy = (avatar.focusY + 1) / 2
            const x0 = (side - w) * fx, y0 = (side - h) * fy
            // ...then zoom around that same point.
            const z = Math.max(1, Math.min(3.5, avatar.zoom))
            const ox = x0 + w * fx, oy = y0 + h * fy
            ctx.beginPath()
            ctx.arc(side / 2, side / 2, side / 2, 0, 2 * Math.PI)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(probe.source, ox + (x0 - ox) * z, oy + (y0 - oy) * z, w * z, h * z)
        }
    }
}
