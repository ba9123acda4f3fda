#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <utility>

// A task started without anyone awaiting it. A failure that escapes such a task
// would vanish with it (QCoro keeps it for an awaiter that never comes): here
// it reaches the process's uncaught-error hook, which the composition root
// installs with the other error hooks. Without a hook the failure is logged.
namespace DetachedTask
{

// error text, where the task was started
using UncaughtHook = std::function<void(const QString &error, const QString &where)>;
void setUncaughtHook(UncaughtHook hook);
// Hands a failure that escaped a started task to the hook.
void reportUncaught(const QString &error, const QString &where);
// The failure's text ("Unknown error" for one that is no std::exception).
QString describe(const std::exception_ptr &failure);

namespace detail
{
template <typename T> QCoro::Task<void> awaitReporting(QCoro::Task<T> task, QString where)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reportUncaught(describe(failure), where);
}
} // namespace detail

// Starts `task` and leaves it running; `where` names the starter in the report.
template <typename T> void start(QCoro::Task<T> &&task, const char *where)
{
    detail::awaitReporting(std::move(task), QString::fromUtf8(where));
}

} // namespace DetachedTask
