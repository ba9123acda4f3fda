#include "services/homesync/HomeSyncTransport.h"

#include "models/AppSettings.h"
#include "remote/RemoteRelayHttp.h"
#include "services/http/ServerHttpClient.h"

#include <memory>

std::optional<HomeSyncTransport::Endpoint> HomeSyncTransport::endpoint(const AppSettings &settings) const
{
    const QString url = settings.remoteServerUrl.value_or(QString()).trimmed();
    const QString token = settings.remoteAuthToken.value_or(QString()).trimmed();
    if (url.isEmpty() || token.isEmpty()) return std::nullopt;
    return Endpoint{url, token};
}

QCoro::Task<HttpResponse> HomeSyncTransport::fetch(QByteArray verb, QUrl url, HttpHeaders headers, QByteArray body,
                                                   int timeoutMs)
{
    const std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    HttpResponse response = co_await client->fetch(verb, url, headers, body, timeoutMs);
    co_return response;
}

QString HomeSyncTransport::httpErrorMessage(int status, const QString &body) const
{
    // The same sentences as every other request to the paired host.
    return RemoteRelayHttp::httpErrorMessage(status, body);
}
