/*
 * Draws a two-colour diagonal gradient as one quad whose corner colours are worked out on the CPU
 * and blended across by the GPU. The scene graph asks for the node, which is built on the first
 * call and refilled with the present size and colours on later ones.
 */
#include "SplashBackdrop.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <array>

namespace
{
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0f);
}
} // namespace

SplashBackdrop::SplashBackdrop(QColor topLeft, QColor bottomRight, QQuickItem *parent)
    : QQuickItem(parent), m_topLeft(topLeft), m_bottomRight(bottomRight)
{
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents);
}

std::array<QColor, 4> SplashBackdrop::cornerColours(QColor topLeft, QColor bottomRight, QSizeF size)
{
    // The gradient runs along the diagonal from (0, 0) to (w, h): a point's
    // position on it is (x w + y h) / (w² + h²).
    const double w = size.width(), h = size.height();
    const double d = w * w + h * h;
    // In a 1600 x 900 item the top-right corner lies at 2560000 / 3370000 = 0.76 and the
    // bottom-left at 0.24; for any size above zero the two add up to 1. An empty item has no
    // diagonal, and both take the first colour.
    const double right = d > 0 ? w * w / d : 0;
    const double bottom = d > 0 ? h * h / d : 0;
    return {topLeft, mix(topLeft, bottomRight, right), mix(topLeft, bottomRight, bottom), bottomRight};
}

QColor SplashBackdrop::middleColour(QColor topLeft, QColor bottomRight)
{
    // The centre (w/2, h/2) lies at 0.5 whatever the size, so no size is needed.
    return mix(topLeft, bottomRight, 0.5);
}

QSGNode *SplashBackdrop::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 4);
        geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
        node->setGeometry(geometry);
        // With the two ownership flags the node deletes its geometry and material when it is
        // itself deleted.
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    const float w = float(width()), h = float(height());
    const std::array<QColor, 4> c = cornerColours(m_topLeft, m_bottomRight, size());
    QSGGeometry::ColoredPoint2D *v = node->geometry()->vertexDataAsColoredPoint2D();
    const auto set = [](QSGGeometry::ColoredPoint2D &p, float x, float y, const QColor &colour) {
        p.set(x, y, uchar(colour.red()), uchar(colour.green()), uchar(colour.blue()), 255);
    };
    // Triangle strip: top-left, top-right, bottom-left, bottom-right.
    set(v[0], 0, 0, c[0]);
    set(v[1], w, 0, c[1]);
    set(v[2], 0, h, c[2]);
    set(v[3], w, h, c[3]);
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
