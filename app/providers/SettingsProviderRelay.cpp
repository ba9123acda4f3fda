/*
 * Detects the legacy relay by finding two host fragments, the second followed by a slash, in the
 * lower-cased remote address.
 */
#include "providers/SettingsProvider.h"

#include "utils/PremiumConfig.h"

bool SettingsProvider::isUsingLegacyRelay(const AppSettings &settings)
{
    if (!settings.isRemoteActive) return false;
    const QString url = settings.remoteServerUrl.value_or(QString()).toLower();
    return url.contains(PremiumConfig::legacyRelayHostPart()) &&
           url.contains(PremiumConfig::legacyRelayPlatformDomain() + QLatin1Char('/'));
}
