#pragma once

#include "HostDesktopBus.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QObject>

// The desktop bus of a Linux session: idle-sleep locks from logind (an "idle"
// inhibitor, released by closing its descriptor) and from the session's screen
// saver, and logind's PrepareForSleep signal for wake-ups.
class LogindDesktopBus : public QObject, public HostDesktopBus
{
    Q_OBJECT
public:
    // The machine's system bus (logind) and the user's session bus (screen saver).
    explicit LogindDesktopBus(QObject *parent = nullptr);
    LogindDesktopBus(QDBusConnection system, QDBusConnection session, QObject *parent = nullptr);
    ~LogindDesktopBus() override;

    quint32 inhibitIdleSleep(const QString &reason, QString *error) override;
    void releaseIdleSleep(quint32 id) override;
    bool watchWake(std::function<void()> onWake) override;
    void stopWatchingWake() override;

private Q_SLOTS:
    void onPrepareForSleep(bool goingToSleep);

private:
    struct Lock {
        QDBusUnixFileDescriptor logind;
        quint32 screenSaverCookie = 0;
        bool hasScreenSaverCookie = false;
    };
    QDBusConnection m_system;
    QDBusConnection m_session;
    QHash<quint32, Lock> m_locks;
    quint32 m_nextId = 1;
    std::function<void()> m_onWake;
    bool m_watching = false;
};
