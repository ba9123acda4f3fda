#pragma once

#include "services/notifications/NotificationFacility.h"

#include <QDBusConnection>

// Local notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). The service has no
// permission prompt: where it answers, notifications are allowed.
class FreedesktopNotifications : public NotificationFacility
{
public:
    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus());

    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    QCoro::Task<std::optional<QString>> initialize() override;
    QCoro::Task<std::optional<bool>> requestPermission() override;
    QCoro::Task<bool> show(QString title, QString body) override;

private:
    QDBusConnection m_bus;
};
