#include "widgets/GlassToast.h"

#include <QQmlEngine>

GlassToast::GlassToast()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDurationMs);
    connect(&m_timer, &QTimer::timeout, this, &GlassToast::dismiss);
}

GlassToast &GlassToast::instance()
{
    static GlassToast *self = new GlassToast;
    return *self;
}

GlassToast *GlassToast::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void GlassToast::show(const QString &icon, const QString &message, const QColor &accent)
{
    if (!m_hasOverlay) return; // nowhere to show it; a toast on screen stays
    dismiss();
    m_icon = icon;
    m_message = message;
    m_accent = accent;
    m_visible = true;
    ++m_serial;
    m_timer.start(kDurationMs);
    Q_EMIT toastChanged();
}

void GlassToast::showFor(const QString &icon, const QString &message, int durationMs)
{
    show(icon, message);
    if (m_visible) m_timer.start(qMax(durationMs, kDurationMs));
}

void GlassToast::dismiss()
{
    m_timer.stop();
    if (!m_visible) return;
    m_visible = false;
    Q_EMIT toastChanged();
}

void GlassToast::setHasOverlay(bool has)
{
    if (has == m_hasOverlay) return;
    m_hasOverlay = has;
    Q_EMIT hasOverlayChanged();
}

double GlassToast::topOffset(double windowWidth, double topInset)
{
    return windowWidth >= 700 ? 60.0 : topInset + 8.0;
}
