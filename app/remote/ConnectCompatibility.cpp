/*
 * Decides from version strings whether the host or this app is too old for the other.
 */
#include "remote/ConnectCompatibility.h"

#include "utils/Semver.h"

#include <QCoreApplication>

namespace ConnectCompatibility
{

int compareSemver(const QString &a, const QString &b)
{
    // The leading :: selects the global function; without it this one would call itself without
    // end.
    return ::compareSemver(a, b);
}

bool homeHostOutdated(const std::optional<QString> &connectVersion)
{
    return connectVersion && !connectVersion->isEmpty() &&
           ::compareSemver(*connectVersion, QStringLiteral("2.1.0")) < 0;
}

bool connectNeedsUpgrade(const std::optional<QString> &connectVersion)
{
    // A missing version counts as too old here but not in homeHostOutdated. Version 1.9.0 passes
    // here yet is outdated there.
    return !connectVersion || connectVersion->isEmpty() ||
           ::compareSemver(*connectVersion, QStringLiteral("1.5.0")) < 0;
}

bool appNeedsUpgrade(const std::optional<QString> &minAppVersion, const QString &appVersion)
{
    if (!minAppVersion || minAppVersion->isEmpty()) return false;
    return ::compareSemver(appVersion, *minAppVersion) < 0;
}

bool appNeedsUpgrade(const std::optional<QString> &minAppVersion)
{
    return appNeedsUpgrade(minAppVersion, QCoreApplication::applicationVersion());
}

} // namespace ConnectCompatibility
