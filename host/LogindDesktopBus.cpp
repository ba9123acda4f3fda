/*
 * Holds off idle sleep by asking two services in turn, logind on the system bus and the screen
 * saver on the session bus, and takes either answer as a lock. What they returned is kept in a
 * table under an id, which the caller hands back to release both. Wake-ups take a separate path:
 * one subscription to a logind signal feeds one stored callback. The destructor ends the
 * subscription and then releases the locks still in the table.
 */
#include "LogindDesktopBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

namespace
{

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// The channel's reply waits for these calls; a stuck service must not hold the window for long.
constexpr int kBusCallTimeoutMs = 5000;

} // namespace

LogindDesktopBus::LogindDesktopBus(QObject *parent)
    : LogindDesktopBus(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent)
{
}

LogindDesktopBus::LogindDesktopBus(QDBusConnection system, QDBusConnection session, QObject *parent)
    : QObject(parent), m_system(std::move(system)), m_session(std::move(session))
{
}

LogindDesktopBus::~LogindDesktopBus()
{
    stopWatchingWake();
    // The ids are copied first, because each release removes its entry from the table.
    const QList<quint32> ids = m_locks.keys();
    for (const quint32 id : ids)
        releaseIdleSleep(id);
}

// Both calls block, each for up to kBusCallTimeoutMs, so two stuck services hold the caller for
// about 10 seconds.
quint32 LogindDesktopBus::inhibitIdleSleep(const QString &reason, QString *error)
{
    Lock lock;
    QStringList failures;
    if (m_system.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << QStringLiteral("Parvel") << reason << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = m_system.call(call, QDBus::Block, kBusCallTimeoutMs);
        if (reply.isValid() && reply.value().isValid())
            lock.logind = reply.value();
        else
            failures << QStringLiteral("logind: ") + reply.error().message();
    } else {
        failures << QStringLiteral("logind: no system bus");
    }
    if (m_session.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                           QStringLiteral("Inhibit"));
        call << QStringLiteral("Parvel") << reason;
        const QDBusReply<quint32> reply = m_session.call(call, QDBus::Block, kBusCallTimeoutMs);
        if (reply.isValid()) {
            lock.screenSaverCookie = reply.value();
            // The flag marks the cookie as held, so a cookie of 0 is released like any other.
            lock.hasScreenSaverCookie = true;
        } else {
            failures << QStringLiteral("screen saver: ") + reply.error().message();
        }
    } else {
        failures << QStringLiteral("screen saver: no session bus");
    }
    // One lock of the two is enough, and error then stays untouched. When both fail it is filled,
    // for example with "logind: no system bus; screen saver: no session bus".
    if (!lock.logind.isValid() && !lock.hasScreenSaverCookie) {
        if (error) *error = failures.join(QStringLiteral("; "));
        return 0;
    }
    // Ids start at 1, which leaves 0 to mean failure.
    const quint32 id = m_nextId++;
    m_locks.insert(id, lock);
    return id;
}

void LogindDesktopBus::releaseIdleSleep(quint32 id)
{
    const auto found = m_locks.constFind(id);
    // An unknown id, or a second release of the same one, ends here.
    if (found == m_locks.constEnd()) return;
    // The lock is copied out because erase ends the entry that found points to.
    const Lock lock = *found;
    m_locks.erase(found);
    if (lock.hasScreenSaverCookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << lock.screenSaverCookie;
        // send does not wait for an answer, so a stuck screen saver does not delay the release.
        m_session.send(call);
    }
    // logind drops its inhibitor when the last copy of the descriptor closes,
    // which the lock's copies do as they go out of scope here.
}

bool LogindDesktopBus::watchWake(std::function<void()> onWake)
{
    // A second call swaps the callback and keeps the one subscription, so a wake does not run two
    // callbacks.
    m_onWake = std::move(onWake);
    if (m_watching) return true;
    if (!m_system.isConnected()) return false;
    m_watching = m_system.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                                  SLOT(onPrepareForSleep(bool)));
    return m_watching;
}

void LogindDesktopBus::stopWatchingWake()
{
    if (m_watching) {
        m_system.disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                            SLOT(onPrepareForSleep(bool)));
    }
    m_watching = false;
    m_onWake = {};
}

void LogindDesktopBus::onPrepareForSleep(bool goingToSleep)
{
    // The same signal announces the way down (true) and the way back (false).
    if (!goingToSleep && m_onWake) m_onWake();
}
