/*
 * Holds the lock's decisions as functions of their arguments alone; the caller supplies the times
 * and counts and stores the results.
 */
#include "applock/AppLockPolicy.h"

namespace AppLockPolicy
{

bool isValidPin(const QString &pin, int length)
{
    if ((length != 4 && length != 6) || pin.size() != length) return false;
    for (QChar c : pin) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

int normalizePinLength(qint64 length)
{
    return (length == 4 || length == 6) ? int(length) : 4;
}

int normalizeTimeout(qint64 seconds)
{
    for (int allowed : {0, 15, 60, 300, 900, 3600}) {
        if (seconds == allowed) return allowed;
    }
    return 0;
}

bool shouldAskForPin(std::optional<qint64> leftAtMs, bool enabled, bool hasPin, qint64 nowMs, qint64 timeoutSeconds)
{
    if (!enabled || !hasPin || !leftAtMs) return false;
    const qint64 elapsed = nowMs - *leftAtMs;
    // With a timeout of 60, an absence of 59,999 ms does not ask and 60,000 ms does; with 0, any
    // return asks.
    return elapsed >= 0 && elapsed >= qint64(normalizeTimeout(timeoutSeconds)) * 1000;
}

std::optional<qint64> lockoutUntilAfterFailure(int failedCount, qint64 nowMs)
{
    // Failures 5, 10 and 15 each start a lockout; 6 to 9 do not.
    if (failedCount >= 1 && failedCount % kLockoutEvery == 0) return nowMs + kLockoutMs;
    return std::nullopt;
}

} // namespace AppLockPolicy
