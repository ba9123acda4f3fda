/*
 * Replaces recognised older sandbox addresses with the current endpoint and returns others
 * trimmed; blank input gives an empty string.
 */
#include "utils/HostedServices.h"

#include <QUrl>

QString HostedServices::resolvedCodeSandboxMcpUrl(const QString &configured)
{
    const QString trimmed = configured.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const QString lower = trimmed.toLower();
    const QUrl url(lower);
    if (url.path().contains(QLatin1String("/mcp-sandbox"))) {
        return currentCodeSandboxMcpUrl();
    }
    const QString host = url.host();
    if (host == searchMcpHost() && lower.contains(QLatin1String("sandbox")) && host != sandboxServiceHost()) {
        return currentCodeSandboxMcpUrl();
    }
    // The lowercased copy serves only for comparing; the caller gets the original case back.
    return trimmed;
}
