#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A filled outline as triangles of vertex colour: a fan from the outline's
// centroid and a one-pixel rim that fades to clear, so its edges are smooth
// without a texture. The splash draws its stars and the bubble's
// tail with it: a texture or a gradient material that only the splash used
// would keep its own graphics pipeline (about a megabyte with a software
// renderer) for the rest of the run. The outline must be star-shaped from its
// centroid. With the software scene graph it is painted instead.
class SplashFan : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    // What the item draws over its own size: a sparkle as wide as the item,
    // or the tail of a bubble logo the item covers.
    enum Shape { Sparkle, Tail };
    Q_ENUM(Shape)

    // A vertex of the mesh: its position and how much of the colour it has (1
    // inside, 0 at the outer edge of the rim).
    struct Vertex {
        QPointF position;
        double coverage = 1;
    };

    explicit SplashFan(QQuickItem *parent = nullptr);

    // Three vertices per triangle; empty for fewer than three points.
    static QList<Vertex> mesh(const QList<QPointF> &outline);

    // The outline of a shape over an item of `size`.
    static QList<QPointF> outline(Shape shape, QSizeF size);

    Shape shape() const { return m_shape; }
    void setShape(Shape shape);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void shapeChanged();
    void colorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    Shape m_shape = Sparkle;
    QColor m_color = Qt::white;
};
