#pragma once

#include <QMap>
#include <QString>
#include <optional>

enum class ClientPlatformKind { ios, android, macos, other };

// Names the platform in error reports and community records.
namespace ClientPlatform
{
// The key of the platform the app runs on.
QString storageKey();
std::optional<ClientPlatformKind> parseStorageKey(const std::optional<QString> &key);
QString keyOf(ClientPlatformKind kind);
// {"platform", "appVersion" = version + "+" + build}.
QMap<QString, QString> supportMetadata();
} // namespace ClientPlatform
