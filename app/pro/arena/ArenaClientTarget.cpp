/*
 * Turns one race's settings into a configured LM Studio client or a chat-completions request, and
 * decides whether a server is asked for its token count. The functions keep no state of their own:
 * configure() writes into the caller's client, and the others return a value.
 */
#include "pro/arena/ArenaClientTarget.h"

#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/RemoteHostBackends.h"
#include "services/openai/CompletionSettings.h"
#include "utils/ServerUrl.h"

#include <QUrl>

void ArenaClientTarget::configure(LMStudioService &client, const AppSettings &settings)
{
    RemoteHostSettings remote;
    remote.remoteServerUrl = settings.remoteServerUrl.value_or(QString());
    remote.remoteAuthToken = settings.remoteAuthToken.value_or(QString());
    remote.isRemoteActive = settings.isRemoteActive;
    remote.remoteBackends = settings.remoteBackends;
    remote.activeProviderKind = settings.activeProviderKind;
    if (const std::optional<TextMap> extra = settings.effectiveExtraHeaders())
        remote.effectiveExtraHeaders = HttpHeaders::fromTextMap(*extra);
    // The relay check below reads client.relayUrl as this call leaves it, so the two statements
    // must keep this order.
    RemoteHostBackends::configureLmStudioClient(client, remote);
    // Through a relay the token goes only under the configured server's address.
    client.apiTokenBaseUrl = client.relayUrl ? std::optional<QString>(settings.serverUrl) : std::nullopt;
}

ChatCompletionRequest ArenaClientTarget::completionRequest(const AppSettings &settings,
                                                           std::optional<CloudApiType> type)
{
    ChatCompletionRequest request;
    request.apiToken = settings.apiToken;
    request.baseUrl = settings.serverUrl;
    request.settings = completionSettingsOf(settings);
    if (type) {
        request.cloudProviderType = type;
        const HttpHeaders extra = CloudApiTypes::extraHeaders(*type);
        if (!extra.entries().isEmpty()) request.extraHeaders = extra;
    }
    return request;
}

bool ArenaClientTarget::asksForUsage(const QString &providerKind, const CloudApiProvider *provider)
{
    if (providerKind == QLatin1String("parvelDesktop") || CloudApiTypes::isFreeLocalKind(providerKind)) return true;
    // The kinds above are decided by name alone; from here a provider is needed, and null means
    // no.
    if (!provider) return false;
    if (CloudApiTypes::isFreeLocalServer(provider->type)) return true;
    if (provider->type != CloudApiType::openaiCompatible) return false;
    const QUrl url(provider->effectiveBaseUrl());
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty()) return false;
    // QUrl::host() returns an IPv6 literal without brackets, so ::1 becomes [::1] before the
    // check, while a name or an IPv4 host passes unchanged.
    return !ServerUrl::isPublicHost(host.contains(u':') ? u'[' + host + u']' : host);
}
