#include "pro/arena/ArenaClientTarget.h"

#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/RemoteHostBackends.h"
#include "services/openai/CompletionSettings.h"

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
