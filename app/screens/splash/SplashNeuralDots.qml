import QtQuick
import Parvel.App

// The faint grid of dots and links behind the splash logo.
Canvas {
    id: dots
    renderStrategy: Canvas.Cooperative
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        if (width <= 0 || height <= 0) return;
        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.04);
        ctx.lineWidth = 1;
        const lines = SplashGeometry.linesFor(width, height);
        ctx.beginPath();
        for (let i = 0; i < lines.length; ++i) {
            ctx.moveTo(lines[i][0], lines[i][1]);
            ctx.lineTo(lines[i][2], lines[i][3]);
        }
        ctx.stroke();
        ctx.fillStyle = Qt.rgba(1, 1, 1, 0.06);
        const points = SplashGeometry.dotsFor(width, height);
        for (let k = 0; k < points.length; ++k) {
            ctx.beginPath();
            ctx.arc(points[k].x, points[k].y, 2.5, 0, 2 * Math.PI);
            ctx.fill();
        }
    }
}
