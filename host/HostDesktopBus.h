#pragma once

#include <QString>

#include <functional>

// What the host asks of the desktop session over D-Bus: keeping the machine
// from idle sleep and hearing when it wakes. Tests use a fake, since no bus runs
// there.
class HostDesktopBus
{
public:
    virtual ~HostDesktopBus() = default;

    // Holds the machine awake against idle sleep under that reason; a non-zero
    // id, or 0 with the failure in *error.
    virtual quint32 inhibitIdleSleep(const QString &reason, QString *error) = 0;
    virtual void releaseIdleSleep(quint32 id) = 0;

    // Calls onWake on this thread each time the machine has woken from sleep.
    // False when nothing can tell (no system bus).
    virtual bool watchWake(std::function<void()> onWake) = 0;
    virtual void stopWatchingWake() = 0;
};
