import QtQuick
import Parvel.App

// The chat-bubble logo: shadowed white bubble, three faint text bars and the monogram.
Canvas {
    id: logo
    property real size: 140
    width: size
    height: size * 1.1
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const w = width, b = 0.85 * height, r = 0.14 * w;
        function outline(x, y) {
            ctx.beginPath();
            ctx.moveTo(x + r, y);
            ctx.lineTo(x + w - r, y);
            ctx.quadraticCurveTo(x + w, y, x + w, y + r);
            ctx.lineTo(x + w, y + b - r);
            ctx.quadraticCurveTo(x + w, y + b, x + w - r, y + b);
            ctx.lineTo(x + 0.42 * w, y + b);
            ctx.lineTo(x + 0.30 * w, y + 1.18 * b);
            ctx.lineTo(x + 0.36 * w, y + b);
            ctx.lineTo(x + r, y + b);
            ctx.quadraticCurveTo(x, y + b, x, y + b - r);
            ctx.lineTo(x, y + r);
            ctx.quadraticCurveTo(x, y, x + r, y);
            ctx.closePath();
        }
        // 1. Soft shadow.
        ctx.save();
        ctx.shadowColor = Qt.rgba(0x31 / 255, 0x2E / 255, 0x81 / 255, 0.25);
        ctx.shadowBlur = 16;
        ctx.shadowOffsetY = 3;
        outline(0, 0);
        ctx.fillStyle = Qt.rgba(0x31 / 255, 0x2E / 255, 0x81 / 255, 0.25);
        ctx.fill();
        ctx.restore();
        // 2. Body.
        const body = ctx.createLinearGradient(0, 0, 0, b);
        body.addColorStop(0, AppPalette.splashBubbleTop.toString());
        body.addColorStop(1, AppPalette.splashBubbleBottom.toString());
        outline(0, 0);
        ctx.fillStyle = body;
        ctx.fill();
        // 3. Text bars.
        const h = 0.045 * b, L = 0.55 * w;
        ctx.fillStyle = Qt.rgba(0x4F / 255, 0x46 / 255, 0xE5 / 255, 0.10);
        const bars = [[0.28, 0.6], [0.42, 1.0], [0.56, 0.45]];
        for (let i = 0; i < bars.length; ++i) {
            const bx = 0.18 * w, by = bars[i][0] * b, bw = bars[i][1] * L;
            ctx.beginPath();
            ctx.roundedRect(bx, by, bw, h, h / 2, h / 2);
            ctx.fill();
        }
        // 4. Monogram.
        ctx.fillStyle = AppPalette.splashInk.toString();
        ctx.font = "800 52px 'Inter', sans-serif";
        ctx.textBaseline = "top";
        const text = "Pv";
        const tw = ctx.measureText(text).width;
        ctx.fillText(text, w / 2 - tw / 2, 0.32 * b - 0.15 * 52);
    }
}
