#pragma once

#include <QString>

#include <optional>

// Version rules between this app and a paired host.
namespace ConnectCompatibility
{

int compareSemver(const QString &a, const QString &b);
// A home host older than the current protocol (a present, non-empty version below 2.1.0).
bool homeHostOutdated(const std::optional<QString> &connectVersion);
// A Connect host too old for anything but LM Studio (missing, empty or below 1.5.0).
bool connectNeedsUpgrade(const std::optional<QString> &connectVersion);
// The host asks for a newer app than this one.
bool appNeedsUpgrade(const std::optional<QString> &minAppVersion, const QString &appVersion);
bool appNeedsUpgrade(const std::optional<QString> &minAppVersion);

} // namespace ConnectCompatibility
