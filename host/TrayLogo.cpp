/*
 * Draws the tray's logo and recolours it by its alpha channel. makeMenuBarLogo() paints the black
 * shape, tinted() replaces its colour, and forPanel() stacks tinted copies into an inked shape
 * with a rim.
 */
#include "TrayLogo.h"

#include <QPainter>
#include <QPainterPath>

namespace
{

// A star with four tips at distance r and four notches at 0.22 r on both axes: for r = 1.55 the
// notches lie 0.341 from the centre each way.
QPainterPath trayLogoSparkle(qreal x, qreal y, qreal r)
{
    const qreal k = 0.22 * r;
    QPainterPath star;
    star.moveTo(x, y + r);
    star.lineTo(x + k, y + k);
    star.lineTo(x + r, y);
    star.lineTo(x + k, y - k);
    star.lineTo(x, y - r);
    star.lineTo(x - k, y - k);
    star.lineTo(x - r, y);
    star.lineTo(x - k, y + k);
    star.closeSubpath();
    return star;
}

} // namespace

namespace TrayLogo
{

QImage makeMenuBarLogo(bool filled)
{
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Points with the origin at the bottom left, two pixels to the point.
    painter.translate(0, 36);
    // The negative factor turns the y axis up: point (0, 0) lands on pixel (0, 36) and point (18,
    // 18) on pixel (36, 0).
    painter.scale(2, -2);

    QPainterPath body;
    body.addRoundedRect(QRectF(1.15, 4.7, 15.5, 11.6), 3.4, 3.4);
    QPainterPath tail;
    tail.moveTo(4.05, 5.15);
    tail.lineTo(2.05, 1.05);
    tail.lineTo(7.35, 5.15);
    tail.closeSubpath();
    QPainterPath lines;
    lines.addRoundedRect(QRectF(4.05, 12.85, 9.1, 1.25), 0.62, 0.62);
    lines.addRoundedRect(QRectF(4.05, 10.55, 7.2, 1.25), 0.62, 0.62);
    lines.addRoundedRect(QRectF(4.05, 8.25, 5.1, 1.25), 0.62, 0.62);

    const QColor ink = Qt::black;
    if (filled) {
        painter.fillPath(body, ink);
        painter.fillPath(tail, ink);
        // DestinationOut erases where it paints, which makes the text lines holes in the bubble.
        // Without the return to SourceOver the sparkles would be cut out too.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.fillPath(lines, ink);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        QPen pen(ink, 1.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(body, pen);
        pen.setWidthF(1.2);
        painter.strokePath(tail, pen);
        painter.fillPath(lines, ink);
    }
    painter.fillPath(trayLogoSparkle(15.15, 15.55, 1.55), ink);
    painter.fillPath(trayLogoSparkle(16.55, 13.85, 0.85), ink);
    painter.end();
    return image;
}

QImage tinted(const QImage &logo, const QColor &ink)
{
    QImage image = logo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn multiplies the ink by the alpha already there, so soft edges stay soft and
    // transparent pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), ink);
    painter.end();
    return image;
}

QImage forPanel(const QImage &logo, const QColor &ink, const QColor &rim)
{
    const QImage inked = tinted(logo, ink);
    const QImage rimmed = tinted(logo, rim);
    QImage image(logo.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Eight copies, each shifted by one pixel, form the rim; the inked logo has to come last to
    // cover their middle. The image does not grow, so a rim beyond its edge is cut off.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy) painter.drawImage(dx, dy, rimmed);
    painter.drawImage(0, 0, inked);
    painter.end();
    return image;
}

} // namespace TrayLogo
