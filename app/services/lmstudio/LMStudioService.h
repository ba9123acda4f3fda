#pragma once

#include "models/CloudApiType.h"
#include "models/ConnectionTestResult.h"
#include "models/HttpHeaders.h"
#include "models/LMStudioModel.h"
#include "services/http/HttpError.h"
#include "services/http/HttpResponse.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ServerHttpClient;
class StreamClientRegistry;
class ChatStreamChunk;
struct ChatCompletionRequest;
struct ChatCompletionResult;
struct ChatMessage;
struct ChatCompletionSettings;
struct AppSettings;
struct RemoteHostSettings;
struct V1ChatRequest;
struct StatefulChatRequest;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// Numbers read out of a context-overflow failure.
// The server's model list, or why there is none.
struct LMStudioModelList {
    QList<LMStudioModel> models;
    std::optional<HttpError> failure;
};

struct ContextOverflowTokens {
    std::optional<int> contextWindow;
    std::optional<int> promptTokens;
};

// HTTP client for LM Studio's own REST dialect ("/api/v1/...") and for servers
// speaking the OpenAI protocol ("/v1/..."). Every owner makes its own instance
// and configures the relay fields before use; the registry of open stream
// clients is shared by all instances.
//
// This file is the core: headers, one-shot requests, model listing, the
// connection test, error texts and the stream registry. The reply streams,
// model loading, downloads and the Unsloth calls are members declared in this
// class too but live in their own source files (LMStudioService*.cpp).
class LMStudioService
{
public:
    LMStudioService() = default;
    LMStudioService(const LMStudioService &) = delete;
    LMStudioService &operator=(const LMStudioService &) = delete;

    // Relay fields, read anew by every request.
    std::optional<QString> relayToken;       // sent as "X-Parvel-Token" to requests under relayUrl
    std::optional<QString> relayUrl;         // base URL of the paired remote host
    std::optional<QString> relayBackend;     // "X-Parvel-Backend" on relayed requests
    std::optional<HttpHeaders> extraHeaders; // the user's extra request headers
    // The base URL the API token belongs to. When set, the bearer header goes
    // only to requests under it; it never goes to the relay unless this is the
    // relay itself, so a token is not handed to a relay or to an address typed later.
    std::optional<QString> apiTokenBaseUrl;
    // Points the relay fields at a paired host while remote access is on (the
    // back-end named, else the active kind, when LM Studio's dialect reaches it,
    // else the host's LM Studio) and clears them otherwise; the extra headers
    // are copied either way.
    void configureForRemoteHost(const RemoteHostSettings &settings,
                                const std::optional<QString> &backend = std::nullopt);
    // Called whenever a chat stream of this instance (OpenAI-style or LM
    // Studio's stateful chat) has written its request to the server, for an
    // owner that starts further work once its own request is out.
    std::function<void()> onStreamRequestSent;

    // ---- headers and one-shot requests ----
    HttpHeaders _buildHeaders(const QString &apiToken, const QString &baseUrl,
                              std::optional<CloudApiType> cloudProviderType = std::nullopt,
                              bool isStream = false) const;
    static bool _isLoopbackUrl(const QString &url);
    static bool _hasApiToken(const std::optional<QString> &token);

    // One request on a fresh client with the 8 s connect time-out, closed after.
    // Throws HttpError on a transport failure; any HTTP status is returned.
    static QCoro::Task<HttpResponse> _serverGet(QUrl uri, HttpHeaders headers);
    // The same, a transport failure returned as the response.
    static QCoro::Task<HttpResponse> _serverGetResponse(QUrl uri, HttpHeaders headers);
    static QCoro::Task<HttpResponse> _serverPost(QUrl uri, QByteArray body, HttpHeaders headers);

    // ---- model list ----
    // The list, or the failure that left none (refusals, "Failed to load
    // models: <status>", transport failures, a list that does not read). A
    // server that is not running is the usual case at start, so the failure
    // is part of the answer.
    QCoro::Task<LMStudioModelList> fetchAvailableModels(QString apiToken, QString baseUrl);
    // The same, throwing the failure.
    QCoro::Task<QList<LMStudioModel>> getAvailableModels(QString apiToken, QString baseUrl);
    QCoro::Task<QList<LMStudioModel>> _modelsFromPayload(nlohmann::ordered_json payload, QString baseUrl,
                                                         HttpHeaders headers);
    QCoro::Task<QList<LMStudioModel>> _enrichLlamaCppModalities(QString baseUrl, HttpHeaders headers,
                                                                QList<LMStudioModel> models);

    // ---- errors and connection test ----
    static QString _parseErrorResponse(const HttpResponse &response);
    QCoro::Task<ConnectionTestResult> testConnection(QString baseUrl, QString apiToken);

    // ---- registry of open stream clients (process-wide) ----
    // A new client with the connect time-out, registered; waits (at most 10 s)
    // for open download-status requests first.
    static QCoro::Task<std::shared_ptr<ServerHttpClient>> _beginStreamClient();
    // Producers call this when their stream ends in any way (a StreamClientLease
    // on the registry does it for them).
    static void _endStreamClient(const std::shared_ptr<ServerHttpClient> &client);
    // `_activeStreamClients`: the registry that `_beginStreamClient` enters clients in.
    static StreamClientRegistry &_streamClientRegistry();
    static void cancelAllActiveStreams();
    static QCoro::Task<> waitForStreamsIdle();
    static QCoro::Task<> waitForDownloadStatusIdle();
    static int activeStreamClientCount();
    static int activeDownloadStatusRequests();
    // Download-status requests bracket themselves with these.
    static void _downloadStatusRequestStarted();
    static void _downloadStatusRequestFinished();

    // ---- model loading (LMStudioServiceLoading.cpp) ----
    // Loads `modelKey` with the load configuration's members after "model".
    // Returns true or throws HttpError with one sentence; when a proxy gives up on
    // a long load (408, 504, 522, 524) it waits until the server lists the model
    // as loaded.
    QCoro::Task<bool> loadModel(QString apiToken, QString baseUrl, nlohmann::ordered_json loadConfig, QString modelKey);
    QCoro::Task<bool> _waitUntilLoaded(QString baseUrl, QString modelKey, QString apiToken);
    // Unloads one loaded instance (its instance id, or the model id when none is known).
    QCoro::Task<bool> unloadModel(QString apiToken, QString baseUrl, QString instanceId);
    // Unsloth's inference status (which model is loaded, its context length): the
    // object of a 200 answer, none otherwise; transport failures throw HttpError.
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchUnslothInferenceStatus(QString apiToken, QString baseUrl);
    static constexpr int kUnslothStatusTimeoutMs = 15000;
    // How long the wait after a proxy time-out polls, and how often (tests shorten them).
    static inline int loadWaitDeadlineMs = 360000;
    static inline int loadWaitPollMs = 5000;

    // ---- downloads onto the server (LMStudioServiceDownloads.cpp) ----
    // Starts a download of `model` (an id or a hub page address); the job reply.
    QCoro::Task<nlohmann::ordered_json> downloadModel(QString apiToken, QString baseUrl, QString model,
                                                      std::optional<QString> quantization = std::nullopt);
    // The status object of a job (10 s at most); throws HttpError.
    QCoro::Task<nlohmann::ordered_json> getDownloadStatus(QString apiToken, QString baseUrl, QString jobId);
    // Tries the cancel routes in order; true when one accepted. Throws only on 401/403.
    QCoro::Task<bool> cancelDownload(QString apiToken, QString baseUrl, QString jobId);
    // The quantisations LM Studio offers for a hub repository or page address.
    QCoro::Task<QStringList> listHfDownloadQuantizations(QString apiToken, QString baseUrl, QString repository);
    static QStringList _parseAvailableQuantizations(const QString &message);
    // The "error" object of a reply body, or none.
    static std::optional<nlohmann::ordered_json> _tryParseErrorJson(const QString &text);
    // Web address of the model hub that completes a bare repository id.
    static inline QString modelHubWebAddress = QStringLiteral("https://huggingface.co/");
    static constexpr int kDownloadStatusTimeoutMs = 10000;

    // ---- Unsloth inference API (LMStudioServiceDownloads.cpp) ----
    // Loads a model with the given maximum sequence length; throws HttpError.
    QCoro::Task<> loadUnslothModel(std::optional<QString> apiToken, QString baseUrl, int maxSeqLength, QString modelId);
    QCoro::Task<> unloadUnslothModel(std::optional<QString> apiToken, QString baseUrl, QString modelId);
    static constexpr int kUnslothLoadTimeoutMs = 600000;
    static constexpr int kUnslothUnloadTimeoutMs = 300000;

    // ---- LM Studio error texts (errors as JSON values: text, map, null) ----
    static bool isContextOverflowError(const nlohmann::ordered_json &error);
    static ContextOverflowTokens contextOverflowTokens(const nlohmann::ordered_json &error);
    static QString contextOverflowUserMessage(const nlohmann::ordered_json &error,
                                              std::optional<qint64> imageBytes = std::nullopt);
    static bool isStreamClosedAfterStart(const nlohmann::ordered_json &error);
    static QString streamClosedAfterStartUserMessage(std::optional<int> contextLength,
                                                     std::optional<qint64> imageBytes = std::nullopt);
    static bool isStalePreviousResponseId(const nlohmann::ordered_json &error);
    static std::optional<nlohmann::ordered_json> stalePreviousResponseErrorFromHttpBody(const QString &body);
    static std::optional<nlohmann::ordered_json> modelNotFoundErrorFromHttpBody(const QString &body);
    static void _debugPrintExactLmStudioError(const QString &label, const nlohmann::ordered_json *error);
    static QString _exactLmStudioErrorText(const nlohmann::ordered_json *error);

    // ---- reply streams (LMStudioServiceStreaming.cpp) ----
    // One reply over the OpenAI chat-completions protocol, as chunks. Fails with
    // ChatCompletionsStream::Error ("Error during chat completion: ...") on a
    // transport failure; server refusals are error chunks.
    QCoro::AsyncGenerator<ChatStreamChunk> streamChatCompletion(ChatCompletionRequest request);
    // The non-streamed twin for one-shot jobs (titles, memory). Bounded by
    // `overallTimeoutMs` so one stalled server never holds up later jobs.
    QCoro::Task<ChatCompletionResult> getChatCompletion(QString baseUrl, QList<ChatMessage> messages,
                                                        ChatCompletionSettings settings,
                                                        std::optional<QString> apiToken = std::nullopt,
                                                        int overallTimeoutMs = kOneShotTimeoutMs);
    // The request body of streamChatCompletion (also for tests and logging),
    // as sent and as the JSON it is written from.
    static QByteArray chatCompletionBody(const ChatCompletionRequest &request,
                                         QStringList *thinkingFieldNames = nullptr);
    static nlohmann::ordered_json chatCompletionJson(const ChatCompletionRequest &request,
                                                     QStringList *thinkingFieldNames = nullptr);
    // Where streamChatCompletion posts: the root (OpenAI's own for its hosted
    // URLs) followed by the chat path of the effective provider type.
    static QUrl chatCompletionUrl(const ChatCompletionRequest &request);
    static constexpr int kStreamSilenceTimeoutMs = 120000;
    static constexpr int kOneShotTimeoutMs = 120000;

    // ---- LM Studio event streams ----
    // LM Studio's own chat API ("/api/v1/chat") with the conversation folded
    // into one input, MCP integrations run by the server, and typed events
    // (LMStudioServiceV1Stream.cpp). Falls back to streamChatCompletion when
    // the API is missing, refuses the request for an unclassified reason, or
    // fails before the chat started; only that fallback can throw.
    QCoro::AsyncGenerator<ChatStreamChunk> streamChatCompletionV1(V1ChatRequest request);
    // The request body of streamChatCompletionV1; `integrationsInUse` tells
    // whether it carries integrations (also for tests and logging).
    static nlohmann::ordered_json v1ChatBody(const V1ChatRequest &request, bool *integrationsInUse = nullptr);
    // The error chunk for an error object of the event stream, or none.
    static std::optional<ChatStreamChunk> errorChunkFromV1Json(const nlohmann::ordered_json &value,
                                                               const std::optional<QString> &type);
    // Whether the stream ends after this error chunk.
    static bool _v1ErrorAbortsStream(const ChatStreamChunk &chunk);
    static ChatStreamChunk streamClosedAfterChatStartChunk(qint64 contextSize);

    // One turn of LM Studio's stateful chat: the server keeps the history under
    // the previous response id; every event comes through as a typed chunk
    // (LMStudioServiceStatefulStream.cpp). Never throws: failures are error chunks.
    QCoro::AsyncGenerator<ChatStreamChunk> streamStatefulChat(StatefulChatRequest request);
    static nlohmann::ordered_json statefulChatBody(const StatefulChatRequest &request);
    // The user text of a refused chat-API request.
    static QString _nativeChatErrorResponse(const HttpResponse &response);
    // Whether a reply's event types show only model loading and prompt ingestion.
    static bool isIngestOnlyStream(const QStringList &eventTypes);

    // LM Studio's "reasoning" request value for this reasoning setting and model, or
    // none to leave the field out (LMStudioServiceReasoning.cpp).
    static std::optional<QString> reasoningApiValue(const QString &reasoning, const QString &modelId,
                                                    bool hasIntegrations);
    static bool modelNeedsReasoningOffForTools(const QString &modelId);

    // Silence time-out of the chat API while the server runs integrations.
    static constexpr int kIntegrationsSilenceTimeoutMs = 900000;
    // Tests only: replaces the silence time-outs of the event streams when above 0.
    static inline int _eventStreamSilenceTimeoutOverrideMs = 0;

    // Time limits of the calls in this file.
    static constexpr int kConnectionTestTimeoutMs = 5000;
    static constexpr int kPropsProbeTimeoutMs = 2000;
    static constexpr int kStreamsIdleDeadlineMs = 30000;
    static constexpr int kDownloadStatusIdleDeadlineMs = 10000;
    static constexpr int kStreamsIdleSettleMs = 150;
};

bool requestJsonHasField(const nlohmann::ordered_json &request, const QString &field);

// One of LM Studio's routes for cancelling a download.
struct LmStudioDownloadCancelAttempt {
    QString method; // "POST" or "DELETE"
    QString path;
    std::optional<QByteArray> body; // JSON text
};
// The cancel routes for a job, in the order they are tried.
QList<LmStudioDownloadCancelAttempt> lmStudioDownloadCancelAttempts(const QString &jobId);
bool lmStudioDownloadStatusIsTerminal(const std::optional<QString> &status);
