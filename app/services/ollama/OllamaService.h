#pragma once

#include "models/HttpHeaders.h"
#include "models/OrderedMap.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ChatStreamChunk;
class ServerHttpClient;
class StreamClientRegistry;
struct ChatCompletionRequest;
struct ChatCompletionSettings;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// Client of Ollama's own API: chat replies streamed from "/api/chat" as
// line-delimited JSON, and model pulls through "/api/pull" with progress.
//
// Failures of a chat reply come back as error chunks, like every other reply
// stream. Chat streams and pulls keep their clients in two separate registries
// so that stopping a reply never aborts a model download running beside it.
//
// Split over OllamaService.cpp (headers, errors, registries),
// OllamaServiceRequest.cpp (request body and message forms),
// OllamaServiceChat.cpp (the chat stream) and OllamaServicePull.cpp.
class OllamaService
{
public:
    // Progress of a pull: the fraction done (none when it cannot be computed)
    // and Ollama's status text.
    using PullProgress = std::function<void(std::optional<double> fraction, const QString &status)>;

    // Tests make their own instances to shorten the time limits; the app uses instance().
    OllamaService() = default;
    OllamaService(const OllamaService &) = delete;
    OllamaService &operator=(const OllamaService &) = delete;

    static OllamaService &instance();

    // Pairing state pushed in by the settings owner; none while remote access is off.
    std::optional<QString> remoteAuthToken;
    std::optional<QString> remoteServerUrl;

    // Silence allowed while a chat reply streams, the wait for a pull's status line,
    // and the silence allowed between a pull's progress lines.
    int chatInactivityTimeoutMs = kChatInactivityTimeoutMs;
    int pullHeadTimeoutMs = kPullHeadTimeoutMs;
    int pullSilenceTimeoutMs = kPullSilenceTimeoutMs;

    // ---- chat (OllamaServiceChat.cpp) ----
    // One reply for the request's `formattedMessages` (OpenAI-style role/content
    // maps), with its OpenAI-style tool definitions if any. Starts when first
    // read; leaving it early aborts the request at once. Failures from the request
    // on are error chunks; a malformed history throws JsonFormatError before
    // anything is sent.
    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(ChatCompletionRequest request);

    // ---- pull (OllamaServicePull.cpp) ----
    // Completes once Ollama reports "success"; throws HttpError otherwise (the
    // server's text, "Model name is required", time-out, connection failures, or
    // a body that ended before the pull was done).
    QCoro::Task<> pullModel(std::optional<QString> apiToken, QString baseUrl, QString modelName,
                            PullProgress onProgress);

    // ---- registries ----
    // Force-closes every open chat stream client (pulls are left alone); each
    // stream then ends through its own failure path.
    static void cancelAllActiveStreams();
    // Force-closes every running pull (chat streams are left alone); each pull
    // then fails through its transport error.
    static void cancelAllPulls();
    static bool hasActiveStreams();
    static int activeStreamClientCount();
    static int activePullClientCount();

    // ---- request parts (OllamaServiceRequest.cpp) ----
    // The "/api/chat" body of one request.
    static nlohmann::ordered_json _chatBody(const nlohmann::ordered_json &history,
                                            const ChatCompletionSettings &settings,
                                            const std::optional<QString> &memoryContext,
                                            const nlohmann::ordered_json &tools);
    static nlohmann::ordered_json _options(const ChatCompletionSettings &settings);
    // true or false for Ollama's "think" switch; none leaves the key out.
    static std::optional<bool> _thinkValue(const QString &reasoning);
    // Throws JsonFormatError when a role, part type, call name or image URL is
    // present but not text.
    static nlohmann::ordered_json _toOllamaMessages(const nlohmann::ordered_json &messages);
    static std::optional<QString> _imageToBase64(const std::optional<QString> &url);

    // ---- headers and errors (OllamaService.cpp) ----
    HttpHeaders _headers(const std::optional<QString> &apiToken, const QString &baseUrl,
                         const std::optional<TextMap> &extraHeaders = std::nullopt) const;
    static QString _normalizeBase(const QString &url);
    static QString _parseError(const QString &body, int status);
    static QString streamStalledMessage(qint64 contextWindow);

    static constexpr int kChatInactivityTimeoutMs = 120000;
    static constexpr int kPullHeadTimeoutMs = 30000;
    // Progress comes several times a second; only digest checks of huge files
    // stay quiet for minutes. Past this the server is taken as stalled.
    static constexpr int kPullSilenceTimeoutMs = 600000;

    // Registry bookkeeping of the producers: a new client with the connect
    // time-out, entered in its registry; and its removal and close. Producers
    // hold their client in a StreamClientLease on `_clientRegistry(pull)`.
    static std::shared_ptr<ServerHttpClient> _beginClient(bool pull);
    static void _endClient(const std::shared_ptr<ServerHttpClient> &client);
    static StreamClientRegistry &_clientRegistry(bool pull);
    // A JSON value as text: strings as they are, anything else encoded.
    static QString _jsonText(const nlohmann::ordered_json &value);
};
