/*
 * Holds the state of one toast and the one-shot timer that ends it; views read the state through
 * properties and follow toastChanged. show clears the current toast, works out the new duration
 * and starts the timer, whose timeout calls dismiss. Until setHasOverlay(true) is called, show
 * does nothing.
 */
#include "widgets/GlassToast.h"

#include <QQmlEngine>
#include <QStringList>

#include <algorithm>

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
    // Without C++ ownership the QML engine could delete the shared object and leave instance()
    // returning a dangling reference.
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
    m_isError = isErrorIcon(icon);
    m_durationMs = durationFor(icon, message, kDurationMs);
    m_visible = true;
    ++m_serial;
    m_timer.start(m_durationMs);
    Q_EMIT toastChanged();
}

void GlassToast::showFor(const QString &icon, const QString &message, int durationMs)
{
    show(icon, message);
    if (!m_visible) return;
    // show has already started the timer with the default time as its request; the restart below
    // replaces that deadline.
    m_durationMs = durationFor(icon, message, qMax(durationMs, kDurationMs));
    m_timer.start(m_durationMs);
    Q_EMIT toastChanged();
}

bool GlassToast::isErrorIcon(const QString &icon)
{
    static const QStringList errors{QStringLiteral("error"),     QStringLiteral("error_outline"),
                                    QStringLiteral("warning"),   QStringLiteral("report"),
                                    QStringLiteral("cloud_off"), QStringLiteral("wifi_off"),
                                    QStringLiteral("mic_off"),   QStringLiteral("volume_off")};
    return errors.contains(icon);
}

int GlassToast::durationFor(const QString &icon, const QString &message, int requested)
{
    if (!isErrorIcon(icon)) return requested;
    // An error of 100 characters gets 8000 ms; one of 50 comes to 5000 and is raised to 6000. The
    // 64-bit sum is clamped before it narrows to int.
    const qint64 reading = 2000 + qint64(message.size()) * 60;
    return qMax(requested, int(std::clamp<qint64>(reading, kErrorMinMs, kErrorMaxMs)));
}

void GlassToast::setTitleBarHeight(double height)
{
    // qFuzzyCompare does not work against 0, the height without a strip, hence the + 1.
    if (qFuzzyCompare(height + 1, m_titleBarHeight + 1)) return;
    m_titleBarHeight = height;
    Q_EMIT titleBarHeightChanged();
}

double GlassToast::placementY(double windowWidth, double topInset, double toastHeight) const
{
    // With a 36 px toast, a 48 px strip gives 6; a 40 px strip gives 2, raised to 4.
    if (m_titleBarHeight > 0) return qMax(4.0, (m_titleBarHeight - toastHeight) / 2);
    return topOffset(windowWidth, topInset);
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
