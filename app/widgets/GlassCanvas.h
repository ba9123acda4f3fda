#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class GlassCanvas;

// What a control reads as `GlassCanvas.onCanvas`: the flag of the nearest
// GlassCanvas above it (false when there is none).
class GlassCanvasAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool onCanvas READ onCanvas NOTIFY onCanvasChanged)
public:
    explicit GlassCanvasAttached(QObject *attachee);
    bool onCanvas() const { return m_onCanvas; }
    void update();

Q_SIGNALS:
    void onCanvasChanged();

private:
    QPointer<QQuickItem> m_item;
    QPointer<GlassCanvas> m_canvas;
    bool m_onCanvas = false;
};

// Marks its descendants as sitting on a glass canvas (page headers, sheets).
class GlassCanvas : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(GlassCanvasAttached)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit GlassCanvas(QQuickItem *parent = nullptr);
    bool active() const { return m_active; }
    void setActive(bool active);
    static GlassCanvasAttached *qmlAttachedProperties(QObject *object) { return new GlassCanvasAttached(object); }

Q_SIGNALS:
    void activeChanged();

private:
    bool m_active = true;
};
