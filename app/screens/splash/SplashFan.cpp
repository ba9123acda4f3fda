/*
 * Turns an outline from SplashGeometry into something the scene graph can draw. The setters and
 * geometryChange() ask for a repaint with update(), and updatePaintNode() then rebuilds the
 * drawing from the shape, the item's size and the colour. The software scene graph gets the
 * outline as a painter path in a PaintedFan; otherwise mesh() makes triangles, which are joined
 * into one strip of coloured vertices.
 */
#include "screens/splash/SplashFan.h"

#include "screens/splash/SplashGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>

namespace
{

// A vector without length gives a null point rather than a division by zero; mesh() tests for that
// where two normals cancel.
QPointF unit(QPointF v)
{
    const double length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// The software scene graph draws no geometry of its own: there the outline is
// painted, smoothed by the painter.
class PaintedFan : public QSGRenderNode
{
public:
    PaintedFan(QQuickWindow *window) : m_window(window) {}
    void set(const QList<QPointF> &outline, const QColor &color)
    {
        m_path = QPainterPath();
        if (outline.size() >= 3) {
            m_path.addPolygon(QPolygonF(outline));
            m_path.closeSubpath();
        }
        m_color = color;
    }
    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter) return;
        const QRegion *clip = state->clipRegion();
        if (clip && !clip->isEmpty()) painter->setClipRegion(*clip, Qt::ReplaceClip);
        // A render node paints by itself, so the item's position and the opacity inherited from
        // its parents have to be applied here.
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(m_path, m_color);
    }
    // The software renderer saves and restores the painter around render(), so the state changed
    // there need not be reported.
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return m_path.boundingRect(); }

private:
    QQuickWindow *m_window;
    QPainterPath m_path;
    QColor m_color;
};

} // namespace

SplashFan::SplashFan(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

// Each edge of the outline yields three triangles: one from the centre to the inner points and two
// for the rim. That is 9 vertices per point, so the three-point tail gives 27.
QList<SplashFan::Vertex> SplashFan::mesh(const QList<QPointF> &outline)
{
    const qsizetype n = outline.size();
    if (n < 3) return {};
    QPointF centre;
    double area = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = outline[i], b = outline[(i + 1) % n];
        centre += a;
        // The shoelace sum is twice the signed area, and its sign tells which way the outline
        // runs. It is zero for a sparkle of width 0, which gets no mesh.
        area += a.x() * b.y() - b.x() * a.y();
    }
    centre /= double(n);
    if (area == 0) return {};
    // The outward normal of an edge, whichever way the outline runs.
    const double side = area > 0 ? 1 : -1;
    const auto normal = [&](QPointF from, QPointF to) {
        const QPointF d = unit(to - from);
        return QPointF(d.y(), -d.x()) * side;
    };
    // Each point moves half a pixel in and out along its mitre; sharp points
    // are cut at four half-pixels so the rim stays near the outline.
    QList<QPointF> inner(n), outer(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF before = normal(outline[(i + n - 1) % n], outline[i]);
        const QPointF after = normal(outline[i], outline[(i + 1) % n]);
        QPointF mitre = unit(before + after);
        if (mitre.isNull()) mitre = after;
        // Dividing by the cosine between mitre and normal shifts both edges by half a pixel: at a
        // right angle the cosine is 0.707, so the corner itself moves 0.707 pixels.
        const QPointF offset = mitre * (0.5 / std::max(dot(mitre, after), 0.25));
        inner[i] = outline[i] - offset;
        outer[i] = outline[i] + offset;
    }
    QList<Vertex> vertices;
    vertices.reserve(9 * n);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype j = (i + 1) % n;
        vertices << Vertex{centre} << Vertex{inner[i]} << Vertex{inner[j]};
        vertices << Vertex{inner[i]} << Vertex{outer[i], 0} << Vertex{outer[j], 0};
        vertices << Vertex{inner[i]} << Vertex{outer[j], 0} << Vertex{inner[j]};
    }
    return vertices;
}

QList<QPointF> SplashFan::outline(Shape shape, QSizeF size)
{
    switch (shape) {
    case Sparkle:
        return SplashGeometry::sparkleOutline(size.width());
    case Tail:
        // Over the whole logo: its body is 0.85 of its height.
        return SplashGeometry::tailOutline(size.width(), 0.85 * size.height());
    }
    return {};
}

void SplashFan::setShape(Shape shape)
{
    if (shape == m_shape) return;
    m_shape = shape;
    update();
    Q_EMIT shapeChanged();
}

// The outline is in the item's own coordinates, so a mere move keeps the mesh and only a new size
// rebuilds it.
void SplashFan::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void SplashFan::setColor(const QColor &color)
{
    if (color == m_color) return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

QSGNode *SplashFan::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = static_cast<PaintedFan *>(old);
        if (!node) node = new PaintedFan(window());
        node->set(outline(m_shape, size()), m_color);
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    // As one strip, the triangles joined by empty ones: the rectangles around
    // it are strips too, and a second topology would need a pipeline of its own.
    const QList<Vertex> triangles = mesh(outline(m_shape, size()));
    QList<Vertex> vertices;
    vertices.reserve(triangles.size() / 3 * 5);
    for (qsizetype i = 0; i + 2 < triangles.size(); i += 3) {
        // Triangles abc and def become a b c c d d e f, where the repeated corners form triangles
        // without area. With the last repeat removed that is 5 vertices per triangle less 2: 43
        // for the tail's nine triangles.
        if (i > 0) vertices << triangles[i];
        vertices << triangles[i] << triangles[i + 1] << triangles[i + 2] << triangles[i + 2];
    }
    if (!vertices.isEmpty()) vertices.removeLast();
    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    QSGGeometry *geometry = node->geometry();
    // allocate() may replace the storage, so the vertex pointer is fetched after it and the
    // vertices are all written again.
    geometry->allocate(int(vertices.size()));
    QSGGeometry::ColoredPoint2D *out = geometry->vertexDataAsColoredPoint2D();
    // The material takes premultiplied colours.
    const double alpha = m_color.alphaF();
    for (qsizetype i = 0; i < vertices.size(); ++i) {
        // A red of 200 at half opacity is stored as 100 with alpha 128 inside the shape, and as 0
        // in all channels at the outer rim.
        const double a = alpha * vertices[i].coverage;
        out[i].set(float(vertices[i].position.x()), float(vertices[i].position.y()),
                   uchar(std::lround(m_color.red() * a)), uchar(std::lround(m_color.green() * a)),
                   uchar(std::lround(m_color.blue() * a)), uchar(std::lround(255 * a)));
    }
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
