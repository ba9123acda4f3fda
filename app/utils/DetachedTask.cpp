/*
 * Keeps one process-wide hook for failures of tasks nobody awaits, and turns such a failure into
 * text. A report goes to the hook if one is set, otherwise to the log.
 */
#include "utils/DetachedTask.h"

#include "utils/DebugPrint.h"

#include <stdexcept>

namespace
{
DetachedTask::UncaughtHook &uncaughtHook()
{
    // Built on first use, so the hook can be set even during static initialisation.
    static DetachedTask::UncaughtHook hook;
    return hook;
}
} // namespace

namespace DetachedTask
{

void setUncaughtHook(UncaughtHook hook)
{
    uncaughtHook() = std::move(hook);
}

void reportUncaught(const QString &error, const QString &where)
{
    if (const UncaughtHook &hook = uncaughtHook()) {
        hook(error, where);
        return;
    }
    debugPrint(QStringLiteral("❌ [task] ") + error + QStringLiteral(" (started by ") + where + u')');
}

QString describe(const std::exception_ptr &failure)
{
    try {
        // Rethrowing a null pointer is undefined, so null skips to "Unknown error".
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

} // namespace DetachedTask
