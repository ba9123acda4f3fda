#pragma once

// Peak memory of the benchmark's own process, measured around one piece of
// work: the kernel's high-water mark is reset first (Linux), so each case
// reads its own peak even after a larger one ran.

#include <QByteArray>
#include <QFile>

namespace BenchMemory
{

// "VmHWM" or "VmRSS" of /proc/self/status in MB; 0 when unreadable.
inline double statusMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(prefix)) continue;
        return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Peak resident memory above the memory resident when it was made.
class PeakGrowth
{
public:
    PeakGrowth()
    {
        resetPeak();
        m_start = statusMb("VmRSS");
    }
    double mb() const { return statusMb("VmHWM") - m_start; }

private:
    double m_start = 0;
};

} // namespace BenchMemory
