#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <mutex>

// The session's screen saver inhibit interface, served on a private test bus:
// it records every Inhibit and UnInhibit. Its cookies count up from the one the
// test gives, so each test knows the cookie it should get back.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(uint firstCookie) : m_firstCookie(firstCookie) {}

    // The bus thread writes these: read them under `lock`, or through the calls below.
    std::mutex lock;
    QStringList inhibits; // "application|reason"
    QList<uint> cookies;
    QList<uint> released;

    // The cookies given out and not yet given back.
    QList<uint> held()
    {
        const std::lock_guard guard(lock);
        QList<uint> out = cookies;
        for (uint c : released)
            out.removeOne(c);
        return out;
    }
    int inhibitCount()
    {
        const std::lock_guard guard(lock);
        return int(inhibits.size());
    }
    QList<uint> releasedCookies()
    {
        const std::lock_guard guard(lock);
        return released;
    }

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        const std::lock_guard guard(lock);
        const uint cookie = m_firstCookie + uint(inhibits.size());
        inhibits << application + QLatin1Char('|') + reason;
        cookies << cookie;
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        const std::lock_guard guard(lock);
        released << cookie;
    }

private:
    const uint m_firstCookie;
};
