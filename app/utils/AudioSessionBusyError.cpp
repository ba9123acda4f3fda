#include "utils/AudioSessionBusyError.h"

namespace AudioSessionBusyError
{

bool matches(const QString &error)
{
    const QString t = error.toLower();
    if (t.isEmpty()) return false;
    // 561017449 is the audio session's "cannot interrupt others" code, also
    // reported as "osstatus error 561017449".
    return t.contains(QLatin1String("561017449")) || t.contains(QLatin1String("cannotinterruptothers"));
}

} // namespace AudioSessionBusyError
