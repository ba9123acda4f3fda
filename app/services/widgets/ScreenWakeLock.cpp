/*
 * Asks the desktop's screen saver service over D-Bus to stay off and keeps the cookie it returns,
 * which is needed to lift the request. An empty result means success, otherwise it holds the error
 * text.
 */
#include "services/widgets/ScreenWakeLock.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace
{

const QString kWakeService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kWakePath = QStringLiteral("/org/freedesktop/ScreenSaver");

} // namespace

DBusScreenWakeLock::DBusScreenWakeLock(QDBusConnection bus) : m_bus(std::move(bus)) {}

DBusScreenWakeLock::~DBusScreenWakeLock()
{
    // Lifts a request still held when the object goes away; the result is dropped.
    if (m_cookie) disable();
}

std::optional<QString> DBusScreenWakeLock::enable()
{
    // Holding a cookie already counts as success, so repeated calls never collect a second one
    // that would go unreleased.
    if (m_cookie) return std::nullopt;
    if (!m_bus.isConnected()) return QStringLiteral("no session bus");
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWakeService, kWakePath, kWakeService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Parvel") << QStringLiteral("A model is generating");
    // Blocks the calling thread until the reply or the time limit.
    const QDBusReply<quint32> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) return reply.error().message();
    m_cookie = reply.value();
    return std::nullopt;
}

std::optional<QString> DBusScreenWakeLock::disable()
{
    if (!m_cookie) return std::nullopt;
    const quint32 cookie = *m_cookie;
    // The cookie is given up either way: a screen saver that refuses it no
    // longer knows it, and a retry would not change that.
    m_cookie.reset();
    if (!m_bus.isConnected()) return QStringLiteral("no session bus");
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWakeService, kWakePath, kWakeService, QStringLiteral("UnInhibit"));
    call << cookie;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage();
    return std::nullopt;
}
