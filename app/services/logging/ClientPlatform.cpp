/*
 * Converts platform kinds to their stored keys and back, and gathers the platform and version
 * details that ErrorReportService::writeLogFile puts at the top of a report.
 */
#include "services/logging/ClientPlatform.h"

#include <QCoreApplication>

namespace ClientPlatform
{

QString keyOf(ClientPlatformKind kind)
{
    switch (kind) {
    case ClientPlatformKind::ios:
        return QStringLiteral("ios");
    case ClientPlatformKind::android:
        return QStringLiteral("android");
    case ClientPlatformKind::macos:
        return QStringLiteral("macos");
    case ClientPlatformKind::other:
        break;
    }
    // The kind other gets here through its break, so the function returns a key even for a value
    // outside the enum.
    return QStringLiteral("other");
}

QString storageKey()
{
    // The community records know ios, android and macos; this desktop build counts as "other".
#ifdef Q_OS_MACOS
    return keyOf(ClientPlatformKind::macos);
#else
    return keyOf(ClientPlatformKind::other);
#endif
}

std::optional<ClientPlatformKind> parseStorageKey(const std::optional<QString> &key)
{
    if (!key || key->isEmpty()) return std::nullopt;
    for (auto k :
         {ClientPlatformKind::ios, ClientPlatformKind::android, ClientPlatformKind::macos, ClientPlatformKind::other}) {
        // Comparing through keyOf keeps both directions in step. The match is exact: "ios" is
        // found, "iOS" gives nullopt.
        if (keyOf(k) == *key) return k;
    }
    return std::nullopt;
}

QMap<QString, QString> supportMetadata()
{
    QMap<QString, QString> map{{QStringLiteral("platform"), storageKey()}};
    const QString version = QCoreApplication::applicationVersion();
    // Version "2.3.0" becomes "2.3.0+1". Without a version the key is left out, so readers need
    // their own default.
    if (!version.isEmpty()) map.insert(QStringLiteral("appVersion"), version + QStringLiteral("+1"));
    return map;
}

} // namespace ClientPlatform
