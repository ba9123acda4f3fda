#pragma once

#include "models/HttpHeaders.h"
#include "models/ProviderKind.h"
#include "services/chat/ReplyDialect.h"
#include "services/lmstudio/LmStudioTurnSetup.h"
#include "services/ondevice/engine/OnDeviceChatSettings.h"
#include "services/openai/ChatCompletionRequest.h"

#include <QString>

#include <optional>

struct AppSettings;
class LMStudioService;
struct StatefulChatRequest;
struct V1ChatRequest;

// What every request of one reply carries besides its body, taken once from
// the turn's effective settings: where it goes (address and back-end kind),
// the API token with the address it belongs to, the user's own headers with
// the CF-Access pair, the relay of a paired host, the model and the
// generation values. Titles and compaction summaries build theirs the same way,
// so a server behind a header-checking proxy answers every one of them.
struct ReplyRequest {
    QString baseUrl;
    QString kindName; // the provider kind as stored
    std::optional<ProviderKind> kind;
    std::optional<QString> apiToken;
    // The user's custom headers and the CF-Access pair; none when switched off.
    std::optional<HttpHeaders> extraHeaders;
    // A paired host reached through its relay: the token, the relay's address
    // and the back-end the relay forwards to. None when no relay is in use.
    std::optional<QString> relayToken;
    std::optional<QString> relayUrl;
    std::optional<QString> relayBackend;
    QString modelId;
    ChatCompletionSettings generation;
    // The server-run tools and the instructions of LM Studio's own chat API.
    LmStudioTurnSetup turnSetup;
    // The model on this machine and its generation values.
    OnDeviceChatSettings onDevice;

    // How the request is spoken (openReplyStream); the caller chooses it.
    ReplyDialect dialect = ReplyDialect::unconfigured;
    // A cloud provider's type: the headers that type needs on a chat-completions request.
    std::optional<CloudApiType> cloudType;
    // Chat completions: ask for the token count at the end of the stream.
    bool includeUsage = false;
    // LM Studio's chat APIs: the server loads the model with its own parameters,
    // the response the turn continues from, whether a warm session skips the
    // history, whether the server keeps the turn, and integrations the caller built.
    bool omitLoadParams = false;
    std::optional<QString> previousResponseId;
    bool skipContextInjection = false;
    bool storeOnServer = true;
    std::optional<nlohmann::ordered_json> extraIntegrations;
    // The model on this machine through its in-process engine only, never the
    // llama-server child (a race measures that engine; the news widget and the
    // shortcut one-shots have always asked it directly).
    bool inProcessEngine = false;
    // A completion without a stream: how long the whole call may take; the
    // client's one-shot bound when none.
    std::optional<int> completionTimeoutMs;

    static ReplyRequest fromSettings(const AppSettings &settings);

    // A chat-completions request to this target with its generation values;
    // a cloud provider's type adds the headers that type needs. The messages
    // are the caller's.
    ChatCompletionRequest completionRequest(std::optional<CloudApiType> cloudType = std::nullopt) const;

    // A native Ollama chat of these messages (OpenAI-style maps) to this target,
    // with the user's own headers; the relay is the client's.
    ChatCompletionRequest ollamaRequest(nlohmann::ordered_json history) const;
    // A turn on LM Studio's own chat API to this target: token, address,
    // generation values and the turn's tools; the caller adds the input.
    V1ChatRequest v1Request() const;
    StatefulChatRequest statefulRequest() const;

    // Points a server client at this request's target: headers, relay and the
    // address the token may go to.
    void configure(LMStudioService &client) const;
};
