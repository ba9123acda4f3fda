#include "services/logging/StartupErrorTag.h"

#include "services/logging/ErrorReportService.h"
#include "utils/ConnectHostError.h"
#include "utils/GoogleFontLoadError.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/ServerUnreachableError.h"

std::optional<QString> startupErrorTag(const QString &error, StartupErrorHook hook)
{
    if (GoogleFontLoadError::matches(error)) return QStringLiteral("⚠️ [font] ");
    if (ServerUnreachableError::matches(error) ||
        (hook == StartupErrorHook::uncaught && LocalhostConnectionError::matches(error)))
        return QStringLiteral("⚠️ [net] ");
    if (ConnectHostError::matches(error)) return QStringLiteral("⚠️ [connect] ");
    if (ErrorReportService::isIgnorable(error)) return QStringLiteral("⚠️ [ignored] ");
    return std::nullopt;
}
