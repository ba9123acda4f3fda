/*
 * Decides whether a request address lies at or below the relay's address. Both texts must parse as
 * absolute addresses with a scheme and a host; then scheme, host, port and path are compared in
 * turn, and the first difference gives false.
 */
#include "utils/RelayRequestUrl.h"

#include <QUrl>

#include <optional>

namespace
{

std::optional<QUrl> parseAbsolute(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int fallback = (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) ? 443 : 80;
    return url.port(fallback);
}

} // namespace

bool isRelayRequestUrl(const QString &requestUrl, const QString &relayBaseUrl)
{
    const std::optional<QUrl> request = parseAbsolute(requestUrl);
    const std::optional<QUrl> relay = parseAbsolute(relayBaseUrl);
    if (!request || !relay) {
        return false;
    }
    if (request->scheme().compare(relay->scheme(), Qt::CaseInsensitive) != 0 ||
        request->host().compare(relay->host(), Qt::CaseInsensitive) != 0 ||
        effectivePort(*request) != effectivePort(*relay)) {
        return false;
    }
    QString relayPath = relay->path();
    // With the end slashes gone, "/relay/" becomes "/relay" and a bare "/" becomes empty, which
    // accepts any path on that host.
    while (relayPath.endsWith(QLatin1Char('/'))) {
        relayPath.chop(1);
    }
    if (relayPath.isEmpty()) {
        return true;
    }
    const QString path = request->path();
    // The added slash lets "/relay/v1" through but not "/relay2".
    return path == relayPath || path.startsWith(relayPath + QLatin1Char('/'));
}
