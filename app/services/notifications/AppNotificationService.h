#pragma once

#include <QString>

#include <qcoro/qcorofwd.h>

class NotificationFacility;

// The app's local notifications: set up once (retried after a failure), with
// a permission request on demand.
class AppNotificationService
{
public:
    static AppNotificationService &instance();
    // Tests give their own facility; nullptr restores the desktop one.
    void setFacilityForTests(NotificationFacility *facility);

    // Idempotent once it succeeded; a failure is logged and the next call tries again.
    QCoro::Task<void> initialize();
    // Initialises first when needed; false without a facility or an answer.
    QCoro::Task<bool> requestPermissionIfNeeded();
    // Shows one notification once set up; false when it could not be shown.
    QCoro::Task<bool> show(QString title, QString body);

    bool isInitialized() const { return _initialized; }
    void resetForTests() { _initialized = false; }

private:
    AppNotificationService() = default;
    NotificationFacility &facility();

    NotificationFacility *m_testFacility = nullptr;
    bool _initialized = false;
};
