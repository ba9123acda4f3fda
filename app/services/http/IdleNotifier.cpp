/*
 * Turns a change signal into an awaitable condition: the test runs again after every wake-up.
 */
#include "services/http/IdleNotifier.h"
#include "utils/NextSignal.h"

#include <QDeadlineTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <climits>

QCoro::Task<bool> IdleNotifier::waitUntil(std::function<bool()> isIdle, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!isIdle()) {
        // One deadline covers all passes: of 1000 ms, a wake-up at 400 leaves 600.
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            co_return false;
        }
        co_await NextSignal(this, &IdleNotifier::changed, int(std::min<qint64>(left, INT_MAX)));
    }
    co_return true;
}
