#include "widgets/GlassCanvas.h"

GlassCanvasAttached::GlassCanvasAttached(QObject *attachee)
    : QObject(attachee), m_item(qobject_cast<QQuickItem *>(attachee))
{
    if (m_item) {
        connect(m_item, &QQuickItem::parentChanged, this, &GlassCanvasAttached::update);
        update();
    }
}

void GlassCanvasAttached::update()
{
    GlassCanvas *found = nullptr;
    for (QQuickItem *p = m_item ? m_item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (auto *c = qobject_cast<GlassCanvas *>(p)) {
            found = c;
            break;
        }
    }
    if (m_canvas != found) {
        if (m_canvas) disconnect(m_canvas, nullptr, this, nullptr);
        m_canvas = found;
        if (m_canvas) connect(m_canvas, &GlassCanvas::activeChanged, this, &GlassCanvasAttached::update);
    }
    const bool value = m_canvas && m_canvas->active();
    if (value != m_onCanvas) {
        m_onCanvas = value;
        Q_EMIT onCanvasChanged();
    }
}

GlassCanvas::GlassCanvas(QQuickItem *parent) : QQuickItem(parent) {}

void GlassCanvas::setActive(bool active)
{
    if (active == m_active) return;
    m_active = active;
    Q_EMIT activeChanged();
}
