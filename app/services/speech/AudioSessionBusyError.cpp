#include "services/speech/AudioSessionBusyError.h"

namespace AudioSessionBusyError
{

bool matches(const std::optional<QString> &error)
{
    const QString text = error.value_or(QString()).toLower();
    if (text.isEmpty()) return false;
    // The audio session's own code and name for output that may not interrupt
    // other programs, and the sound system's word for a device another holds.
    return text.contains(QLatin1String("561017449")) || text.contains(QLatin1String("cannotinterruptothers")) ||
           text.contains(QLatin1String("device or resource busy"));
}

} // namespace AudioSessionBusyError
