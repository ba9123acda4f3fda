#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

// Keeps the display from blanking or locking while it is held.
class ScreenWakeLock
{
public:
    virtual ~ScreenWakeLock() = default;
    // None when the lock is now on; otherwise why it could not be taken.
    virtual std::optional<QString> enable() = 0;
    // None when the lock is now off; otherwise why it could not be given back.
    virtual std::optional<QString> disable() = 0;
};

// The desktop session's screen saver ("org.freedesktop.ScreenSaver" Inhibit
// and UnInhibit on the session bus): the desktop keeps the screen on until
// the cookie is given back or this process ends.
class DBusScreenWakeLock : public ScreenWakeLock
{
public:
    explicit DBusScreenWakeLock(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DBusScreenWakeLock() override;

    std::optional<QString> enable() override;
    std::optional<QString> disable() override;
    bool isHeld() const { return m_cookie.has_value(); }

    // A stuck screen saver must not hold the window up for long.
    static constexpr int kCallTimeoutMs = 3000;

private:
    QDBusConnection m_bus;
    std::optional<quint32> m_cookie;
};
