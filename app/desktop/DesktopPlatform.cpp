/*
 * Detects the macOS sandbox by an environment variable's presence, whatever its value.
 */
#include "desktop/DesktopPlatform.h"

#include <QtGlobal>

namespace DesktopPlatform
{
bool isMacAppSandboxed()
{
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}
} // namespace DesktopPlatform
