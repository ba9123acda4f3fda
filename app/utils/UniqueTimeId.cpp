/*
 * Issues rising ids from clock readings through one shared atomic.
 */
#include "UniqueTimeId.h"

#include "utils/Timestamp.h"

#include <atomic>
#include <limits>

namespace
{

std::atomic<qint64> s_lastId{std::numeric_limits<qint64>::min()};

} // namespace

QString uniqueTimeIdAt(qint64 nowMillis)
{
    qint64 last = s_lastId.load(std::memory_order_relaxed);
    qint64 id;
    do {
        // After 100, a reading of 90 gives 101; a failed exchange refreshes `last` and the loop
        // recomputes.
        id = nowMillis > last ? nowMillis : last + 1;
    } while (!s_lastId.compare_exchange_weak(last, id, std::memory_order_relaxed));
    return QString::number(id);
}

QString uniqueTimeId()
{
    return uniqueTimeIdAt(Timestamp::now().millisecondsSinceEpoch());
}
