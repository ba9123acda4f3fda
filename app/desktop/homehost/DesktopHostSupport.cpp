/*
 * Small helpers for the home host: a prefixed log line, a test for non-empty text, and on/off
 * settings in the preferences.
 */
#include "desktop/homehost/DesktopHostSupport.h"

#include "services/storage/Preferences.h"
#include "utils/DebugPrint.h"

#include <stdexcept>

void desktopHostLog(const QString &line)
{
    debugPrint(QStringLiteral("🖥️ DesktopHost: ") + line);
}

bool presentText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

bool loadHostFlag(Preferences &prefs, const char *suffix, bool fallback)
{
    // "usb_enabled" becomes "desktop_host_usb_enabled"; the fallback counts only when nothing is
    // stored.
    return prefs.getBool(QStringLiteral("desktop_host_") + QLatin1String(suffix)).value_or(fallback);
}

void saveHostFlag(Preferences &prefs, const char *suffix, bool value)
{
    // A failed write stops here, so the caller carries on.
    try {
        prefs.setBool(QStringLiteral("desktop_host_") + QLatin1String(suffix), value);
    } catch (const std::exception &error) {
        desktopHostLog(QStringLiteral("could not save a setting: ") + QString::fromUtf8(error.what()));
    }
}
