#include "services/http/IdleNotifier.h"

#include <QDeadlineTimer>

#include <qcoro/qcorosignal.h>

#include <chrono>

QCoro::Task<bool> IdleNotifier::waitUntil(std::function<bool()> isIdle, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!isIdle()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            co_return false;
        }
        co_await qCoro(this, &IdleNotifier::changed, std::chrono::milliseconds(left));
    }
    co_return true;
}
