/*
 * Classifies a URL by the text of its host alone, without a DNS lookup.
 */
#include "utils/LocalNetworkUrl.h"

#include <QStringList>
#include <QUrl>

bool isLocalNetworkUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString host = parsed.host().toLower();
    if (host.isEmpty()) return false;
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")) {
        return false;
    }
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() == 4) {
        const int a = parts[0].toInt();
        const int b = parts[1].toInt();
        if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return true;
    }
    return host.endsWith(QLatin1String(".local"));
}
