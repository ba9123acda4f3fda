/*
 * Paints a brain-shaped icon from two vector paths, one for the outline and one for the folds,
 * both laid out in a 24 x 24 square. The setters store a value, ask for a new size or a repaint
 * where it matters, and signal only on a real change. Painting scales the square to the item and
 * draws it filled or outlined, depending on the active flag.
 */
#include "ThinkBrainIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace
{

QPainterPath brainOutline()
{
    QPainterPath p;
    p.moveTo(12, 3.6);
    p.cubicTo(15.6, 3.2, 19.1, 4.8, 20.6, 7.6);
    p.cubicTo(22.2, 9.2, 22.6, 11.6, 21.7, 13.8);
    p.cubicTo(21.9, 15.7, 20.8, 17.6, 19, 18.6);
    p.cubicTo(18.2, 19.6, 16.8, 20.2, 15.4, 20.2);
    p.lineTo(13.35, 22.2);
    p.cubicTo(12.9, 22.55, 12.1, 22.55, 11.65, 22.2);
    p.lineTo(8.6, 20.2);
    p.cubicTo(7.2, 20.2, 5.8, 19.6, 5, 18.6);
    p.cubicTo(3.2, 17.6, 2.1, 15.7, 2.3, 13.8);
    p.cubicTo(1.4, 11.6, 1.8, 9.2, 3.4, 7.6);
    p.cubicTo(4.9, 4.8, 8.4, 3.2, 12, 3.6);
    p.closeSubpath();
    return p;
}

// A centre line from top to bottom, then three short curves on the left and the same three
// mirrored about x = 12: a fold starting at x 5.6 has its twin at 18.4. An edit to one side needs
// the matching edit on the other.
QPainterPath brainFolds()
{
    QPainterPath p;
    p.moveTo(12, 5.4);
    p.cubicTo(11.2, 8.4, 12.8, 11.2, 12, 14.6);
    p.cubicTo(11.4, 16.6, 12.4, 18, 12, 19.6);
    // Each row is one fold: the start point, two control points and the end point, as x, y pairs.
    const qreal folds[][8] = {
        {5.6, 8.2, 7.4, 7.6, 8.6, 9.4, 7.8, 11},          {4.8, 12.2, 6.6, 11.6, 8.2, 13.4, 7.2, 15.2},
        {6.6, 16.6, 8, 16, 9.4, 17.2, 8.8, 18.4},         {18.4, 8.2, 16.6, 7.6, 15.4, 9.4, 16.2, 11},
        {19.2, 12.2, 17.4, 11.6, 15.8, 13.4, 16.8, 15.2}, {17.4, 16.6, 16, 16, 14.6, 17.2, 15.2, 18.4},
    };
    for (const auto &f : folds) {
        p.moveTo(f[0], f[1]);
        p.cubicTo(f[2], f[3], f[4], f[5], f[6], f[7]);
    }
    return p;
}

} // namespace

ThinkBrainIcon::ThinkBrainIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitWidth(m_size);
    setImplicitHeight(m_size);
}

// Sets only the implicit size, so a width or height given explicitly in QML wins over it.
void ThinkBrainIcon::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size)) return;
    m_size = size;
    setImplicitWidth(size);
    setImplicitHeight(size);
    Q_EMIT sizeChanged();
}

void ThinkBrainIcon::setColor(const QColor &color)
{
    if (color == m_color) return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void ThinkBrainIcon::setActive(bool active)
{
    if (active == m_active) return;
    m_active = active;
    update();
    Q_EMIT activeChanged();
}

void ThinkBrainIcon::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The translation comes before the scaling because it is in item pixels: a 32 x 24 item has
    // side 24 and shifts the drawing right by 4. Pen widths below are in design units and scale
    // with the icon.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24.0, side / 24.0);
    static const QPainterPath outline = brainOutline();
    static const QPainterPath folds = brainFolds();
    if (m_active) {
        painter->fillPath(outline, m_color);
        // The folds in the colour taken 38 % of the way to black, at alpha 0.42.
        QColor fold = QColor::fromRgbF(m_color.redF() * 0.62, m_color.greenF() * 0.62, m_color.blueF() * 0.62, 0.42);
        painter->strokePath(folds, QPen(fold, 1.15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else {
        painter->strokePath(outline, QPen(m_color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QColor fold = m_color;
        fold.setAlphaF(0.85);
        painter->strokePath(folds, QPen(fold, 1.15, Qt::SolidLine, Qt::RoundCap));
    }
}
