#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <mutex>

// The session's screen saver as the wake lock uses it, served on a private
// test bus: it records every Inhibit and UnInhibit and can refuse them.
class WakeFakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::mutex lock;
    QStringList inhibits;
    QList<uint> cookies;
    QList<uint> released;

    QList<uint> held()
    {
        const std::lock_guard guard(lock);
        QList<uint> out = cookies;
        for (uint c : released)
            out.removeOne(c);
        return out;
    }

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        const std::lock_guard guard(lock);
        inhibits << application + QLatin1Char('|') + reason;
        const uint cookie = uint(500 + inhibits.size());
        cookies << cookie;
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        const std::lock_guard guard(lock);
        released << cookie;
    }
};
