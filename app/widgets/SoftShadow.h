#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSharedPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQuickItemGrabResult;

// Soft shadows of another item's shape (a text, a wordmark), drawn under it:
// the item is grabbed once, its outline blurred on the CPU per layer, tinted
// and offset. Nothing re-renders per frame: the picture is made again only
// when the source's size, the layers or `revision` change. Lay it out over
// the source, grown by `reach` on every side, and before it in the scene.
class SoftShadow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *source READ source WRITE setSource NOTIFY sourceChanged)
    // Each layer a map {color, blur, dx, dy}: the colour with its opacity, the
    // blur radius in pixels and the offset; drawn in list order.
    Q_PROPERTY(QVariantList layers READ layers WRITE setLayers NOTIFY layersChanged)
    // Anything that changes what the source draws (its text): a new value grabs it again.
    Q_PROPERTY(QVariant revision READ revision WRITE setRevision NOTIFY revisionChanged)
    // How far the shadows reach past the source, on each side.
    Q_PROPERTY(qreal reach READ reach NOTIFY layersChanged)
    // A shadow of the current source is drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit SoftShadow(QQuickItem *parent = nullptr);
    ~SoftShadow() override;

    QQuickItem *source() const { return m_source; }
    void setSource(QQuickItem *source);
    QVariantList layers() const { return m_layers; }
    void setLayers(const QVariantList &layers);
    QVariant revision() const { return m_revision; }
    void setRevision(const QVariant &revision);
    qreal reach() const;
    bool ready() const { return !m_picture.isNull(); }

    void paint(QPainter *painter) override;

    // A blur radius as the gaussian's standard deviation.
    static double sigmaForBlur(double blur);
    // An 8-bit alpha picture blurred by a gaussian of `sigma` pixels (three box
    // blurs), the same size: what lies within 3 sigma of the border spreads out
    // only as far as the picture reaches.
    static QImage blurredAlpha(const QImage &alpha, double sigma);

Q_SIGNALS:
    void sourceChanged();
    void layersChanged();
    void revisionChanged();
    void readyChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void scheduleGrab();
    void grab();
    void compose();
    void watchWindow();

    QPointer<QQuickItem> m_source;
    QVariantList m_layers;
    QVariant m_revision;
    QSharedPointer<QQuickItemGrabResult> m_pending;
    QImage m_mask;    // the source's alpha, in device pixels
    QImage m_picture; // the shadows, `reach` larger on each side
    qreal m_maskScale = 1;
    bool m_grabQueued = false;
    QMetaObject::Connection m_windowShown;
};
