#include "services/chat/ReplyRequest.h"

#include "models/AppSettings.h"
#include "remote/RemoteHostBackends.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/StatefulChatRequest.h"
#include "services/lmstudio/V1ChatRequest.h"
#include "services/openai/CompletionSettings.h"

ReplyRequest ReplyRequest::fromSettings(const AppSettings &settings)
{
    ReplyRequest request;
    request.baseUrl = settings.serverUrl;
    request.kindName = settings.activeProviderKind;
    request.kind = ProviderKinds::fromName(settings.activeProviderKind);
    request.apiToken = settings.apiToken;
    if (const std::optional<TextMap> extra = settings.effectiveExtraHeaders())
        request.extraHeaders = HttpHeaders::fromTextMap(*extra);

    // The relay rules of the settings owner's own client, so chat requests go
    // where and as its model list does.
    LMStudioService probe;
    probe.configureForRemoteHost(RemoteHostSettings::of(settings));
    request.relayToken = probe.relayToken;
    request.relayUrl = probe.relayUrl;
    request.relayBackend = probe.relayBackend;

    request.modelId = settings.selectedModel.value_or(QString());
    request.generation = completionSettingsOf(settings);
    request.turnSetup = LmStudioTurnSetup::of(settings);
    request.onDevice = OnDeviceChatSettings::of(settings);
    return request;
}

ChatCompletionRequest ReplyRequest::ollamaRequest(nlohmann::ordered_json history) const
{
    ChatCompletionRequest request;
    request.apiToken = apiToken;
    request.baseUrl = baseUrl;
    request.settings = generation;
    request.formattedMessages = std::move(history);
    request.extraHeaders = extraHeaders;
    return request;
}

V1ChatRequest ReplyRequest::v1Request() const
{
    V1ChatRequest request;
    request.apiToken = apiToken;
    request.baseUrl = baseUrl;
    request.generation = generation;
    request.setup = turnSetup;
    return request;
}

StatefulChatRequest ReplyRequest::statefulRequest() const
{
    StatefulChatRequest request;
    request.apiToken = apiToken;
    request.baseUrl = baseUrl;
    request.model = modelId;
    request.generation = generation;
    request.setup = turnSetup;
    return request;
}

ChatCompletionRequest ReplyRequest::completionRequest(std::optional<CloudApiType> cloudType) const
{
    ChatCompletionRequest request;
    request.apiToken = apiToken;
    request.baseUrl = baseUrl;
    request.settings = generation;
    if (cloudType) {
        request.cloudProviderType = cloudType;
        const HttpHeaders extra = CloudApiTypes::extraHeaders(*cloudType);
        if (!extra.entries().isEmpty()) request.extraHeaders = extra;
    }
    return request;
}

void ReplyRequest::configure(LMStudioService &client) const
{
    client.relayToken = relayToken;
    client.relayUrl = relayUrl;
    client.relayBackend = relayBackend;
    client.extraHeaders = extraHeaders;
    // Through a relay the API token goes only under the configured server's
    // address (the relay itself only when it is that server), as the settings
    // owner's client does; without one it goes with every request, as before.
    client.apiTokenBaseUrl = relayUrl ? std::optional<QString>(baseUrl) : std::nullopt;
}
