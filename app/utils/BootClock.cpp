#include "utils/BootClock.h"

#include <QElapsedTimer>
#include <QFile>

#include <time.h>

namespace BootClock
{

qint64 nowMs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    // Without a boot-time clock the monotonic clock of this process still cannot be set.
    static QElapsedTimer fallback = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return fallback.elapsed();
}

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

} // namespace BootClock
