/*
 * Talks to the desktop's notification service over D-Bus. Each operation first checks the bus
 * connection, then awaits one call through a shared helper and judges it by the type of the reply.
 * D-Bus errors arrive as reply messages, not as exceptions.
 */
#include "services/notifications/FreedesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace
{
// Calls a method of the notification service without blocking the event loop.
QCoro::Task<QDBusMessage> callNotifications(QDBusConnection bus, QString method, QVariantList args)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(FreedesktopNotifications::kService, FreedesktopNotifications::kPath,
                                       FreedesktopNotifications::kService, method);
    call.setArguments(args);
    // The limit is in milliseconds: after ten seconds without an answer the call finishes with an
    // error reply, so the await below ends too.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 10'000));
    // A call that has already finished is not awaited, since its signal may not come again.
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}
} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus) : m_bus(std::move(bus)) {}

QCoro::Task<std::optional<QString>> FreedesktopNotifications::initialize()
{
    if (!m_bus.isConnected()) co_return QStringLiteral("no session bus");
    // Serves as a probe: the content of the reply is not used, only whether one came.
    const QDBusMessage reply = co_await callNotifications(m_bus, QStringLiteral("GetServerInformation"), {});
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return QStringLiteral("the notification service does not answer: ") + reply.errorMessage();
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> FreedesktopNotifications::requestPermission()
{
    if (!m_bus.isConnected()) co_return std::nullopt;
    const QDBusMessage reply = co_await callNotifications(m_bus, QStringLiteral("GetCapabilities"), {});
    if (reply.type() != QDBusMessage::ReplyMessage) co_return std::nullopt;
    // Any regular reply counts as permission; the listed capabilities are not examined.
    co_return true;
}

QCoro::Task<bool> FreedesktopNotifications::show(QString title, QString body)
{
    if (!m_bus.isConnected()) co_return false;
    // Order and types must match the signature of Notify. The 0u has to be unsigned, and it asks
    // for a new notification instead of replacing one; -1 leaves the display time to the service.
    const QVariantList args{QStringLiteral("Parvel"), 0u, QString(), title, body, QStringList(), QVariantMap(), -1};
    const QDBusMessage reply = co_await callNotifications(m_bus, QStringLiteral("Notify"), args);
    // True means the service accepted the notification, not that the user saw it.
    co_return reply.type() == QDBusMessage::ReplyMessage;
}
