/*
 * Puts a small layer over a notification facility that logs failures and turns them into plain
 * answers. Permission requests and notifications first run initialize() if it has not yet
 * succeeded, then go to the facility chosen at that moment.
 */
#include "services/notifications/AppNotificationService.h"

#include "services/notifications/FreedesktopNotifications.h"

#include <QDebug>

#include <qcoro/qcorotask.h>

#include <exception>

AppNotificationService &AppNotificationService::instance()
{
    static AppNotificationService service;
    return service;
}

// The pointer is not owned, and the initialised flag is left alone: a new facility is set up only
// after resetForTests().
void AppNotificationService::setFacilityForTests(NotificationFacility *facility)
{
    m_testFacility = facility;
}

NotificationFacility &AppNotificationService::facility()
{
    if (m_testFacility) return *m_testFacility;
    // Constructed at the first call that finds no test facility.
    static FreedesktopNotifications desktop;
    return desktop;
}

QCoro::Task<void> AppNotificationService::initialize()
{
    if (_initialized) co_return;
    const std::optional<QString> failure = co_await facility().initialize();
    if (failure) {
        qWarning().noquote() << QStringLiteral("⚠️ AppNotificationService.initialize failed: ") + *failure;
        co_return;
    }
    _initialized = true;
}

QCoro::Task<bool> AppNotificationService::requestPermissionIfNeeded()
{
    if (!_initialized) co_await initialize();
    try {
        // Asked even when the setup above failed. An empty answer becomes false.
        const std::optional<bool> answer = co_await facility().requestPermission();
        co_return answer.value_or(false);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Notification permission request failed: ") +
                                    QString::fromUtf8(e.what());
        co_return false;
    }
}

QCoro::Task<bool> AppNotificationService::show(QString title, QString body)
{
    if (!_initialized) co_await initialize();
    // initialize() reports failure only through the flag, so it is tested again before anything is
    // sent.
    if (!_initialized) co_return false;
    try {
        const bool shown = co_await facility().show(std::move(title), std::move(body));
        co_return shown;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Notification not shown: ") + QString::fromUtf8(e.what());
        co_return false;
    }
}
