#include "services/logging/StartupErrorTag.h"

#include "services/logging/ErrorReportService.h"
#include "utils/AudioSessionBusyError.h"
#include "utils/ConnectHostError.h"
#include "utils/FirebaseStorageError.h"
#include "utils/GoogleFontLoadError.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/ServerUnreachableError.h"

std::optional<QString> startupErrorTag(const QString &error, StartupErrorHook hook)
{
    if (GoogleFontLoadError::matches(error)) return QStringLiteral("⚠️ [font] ");
    if (AudioSessionBusyError::matches(error)) return QStringLiteral("⚠️ [audio] ");
    if (ServerUnreachableError::matches(error) ||
        (hook == StartupErrorHook::uncaught && LocalhostConnectionError::matches(error)))
        return QStringLiteral("⚠️ [net] ");
    if (ConnectHostError::matches(error)) return QStringLiteral("⚠️ [connect] ");
    if (FirebaseStorageError::matches(error)) {
        // Qt's message hook has no storage row: a storage failure raised while
        // building a screen is a fault of that screen, reported as one.
        if (hook == StartupErrorHook::toolkit) return std::nullopt;
        return QStringLiteral("⚠️ [storage] ");
    }
    if (ErrorReportService::isIgnorable(error)) return QStringLiteral("⚠️ [ignored] ");
    return std::nullopt;
}
