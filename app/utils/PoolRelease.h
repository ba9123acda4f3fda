#pragma once

#include <QThreadPool>

#include <utility>

// Frees a large value (a list of a thousand records, a parsed document) on
// the thread pool instead of the calling thread: on the UI thread it would
// stall the event loop for as long as its destructors run. Meant for values
// that share their data when copied (QList, QByteArray), as the pool's task
// may be copied on the way.
namespace PoolRelease
{
template <typename T> void later(T &&value)
{
    QThreadPool::globalInstance()->start([held = std::forward<T>(value)]() mutable { T gone = std::move(held); });
}
} // namespace PoolRelease
