// Reply producers of network back-ends: one reply over the OpenAI
// chat-completions stream, LM Studio's chat API or Ollama, and LM Studio's
// stateful chat with its retries; and the storing of a finished reply.
#include "providers/ChatProvider.h"

#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "premium/AnalyticsService.h"
#include "providers/SettingsProvider.h"
#include "providers/chat/FinishedReply.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/reply/ReplyRequest.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "services/lmstudio/StatefulChatRequest.h"
#include "services/lmstudio/V1ChatRequest.h"
#include "services/ollama/OllamaService.h"
#include "services/openai/ChatCompletionMessages.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/storage/DatabaseService.h"
#include "utils/ResponseParser.h"

#include <QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

using json = nlohmann::ordered_json;
using ReplyStreamHelpers::applyLmStudioEvent;
using ReplyStreamHelpers::throwChunkError;

namespace
{

// A retry signal of the stateful chat, caught by its own attempt loop; the
// text is the failure once the retries are used up.
struct StatefulAttemptRetry {
    // A borrowed pointer: it is set from string literals, which outlive the throw and the
    // unwinding.
    const char *exhausted;
};

} // namespace

// ---------------------------------------------------------------- one reply, no tools

// What every streamed reply does before its request: the images shrunk to the
// model's batch, the temporary reply row, a fresh repetition guard, partial
// saves, the model-load notice and the first status line.
QCoro::Task<std::optional<QStringList>> ChatProvider::_beginReplyOutput(std::shared_ptr<ReplySession> reply,
                                                                        AppSettings settings,
                                                                        std::optional<QStringList> images)
{
    // The caller's list is moved in here, so the caller has to go on with the list that is
    // returned.
    std::optional<QStringList> shrunk = co_await _shrinkImagesForPhysicalBatch(settings, std::move(images));
    ReplySession &r = *reply;
    _appendTempMessage(r);
    r.setReplyText(QString());
    r.resetRepetitionGuard();
    _startPartialSaveTimer(r);
    const SettingsProvider *provider = sendSettingsProvider();
    _beginPendingModelLoadIfNeeded(
        settings, provider && provider->shouldOmitLoadParamsInChat(settings.selectedModel.value_or(QString())));
    // A status line that is already present is kept, because the model-load step just above comes
    // first.
    if (!streamingStatus()) _setStreamingStatus(QStringLiteral("Sending request..."));
    notifyListeners();
    co_return shrunk;
}

// Picks one of four streams by the settings: native Ollama, a cloud chat-completions API, or LM
// Studio's V0 or V1 API. They all yield ChatStreamChunk, so a single loop reads them, filling the
// reply session with text and a FinishedReply with times, usage and ids. The temporary row is
// removed before a stream failure is passed on or the result goes to _storeFinishedReply.
QCoro::Task<> ChatProvider::_streamNetworkReply(ReplyPtr reply, QString content, AppSettings settings,
                                                std::optional<QStringList> images, std::optional<QString> memoryContext,
                                                QString typedText)
{
    Q_UNUSED(typedText);
    const std::weak_ptr<int> alive = m_lifeToken;
    ReplySession &r = *reply;
    // Worked out once and used for both the live display and the stored reply, so that the two
    // agree.
    const bool showReasoning = _shouldShowReasoningInUi(settings, _resolveEffectiveCloudProvider(settings));
    r.showReasoning = showReasoning;
    images = co_await _beginReplyOutput(reply, settings, std::move(images));
    const QString model = settings.selectedModel.value_or(QString());
    const SettingsProvider *provider = sendSettingsProvider();
    const bool omitLoadParams = provider && provider->shouldOmitLoadParamsInChat(model);

    // The request: system prompt, the fitted history, the new turn.
    QList<ChatMessage> messages;
    if (const QString system = settings.effectiveSystemPrompt(); !system.trimmed().isEmpty()) {
        // A prompt of nothing but spaces adds no system message. The ids given to this message and
        // to the new turn are only labels within the request.
        messages.append(
            ChatMessage{.id = QStringLiteral("system"), .content = system, .role = QStringLiteral("system")});
    }
    // Back-ends read the messages in order, so the history stands between the system prompt and
    // the new turn. The estimate covers the new turn's text, which is not part of the history
    // being fitted.
    messages.append(_packedHistoryMessages(_priorMessagesForPacking(), settings, ContextFit::estimateTokens(content)));
    ChatMessage turn{.id = QStringLiteral("turn"), .content = content, .role = QStringLiteral("user")};
    if (images && !images->isEmpty()) turn.imageUrls = images;
    messages.append(turn);

    const QString kind = settings.activeProviderKind;
    // Two branches below throw this error: a cloud kind for which no provider resolves, and a kind
    // that none of the branches handles.
    const auto noProvider = [&] {
        return std::runtime_error(
            QString(QStringLiteral("No ") + kind +
                    QStringLiteral(" provider configured. Open Settings and save your server URL."))
                .toStdString());
    };
    // Each branch below either fills this or throws, so the reading loop can dereference it
    // without a test.
    std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
    if (SettingsProvider::isCloudProviderKind(kind)) {
        const std::optional<CloudApiProvider> cloud = _resolveEffectiveCloudProvider(settings);
        if (!cloud) throw noProvider();
        if (CloudApiTypes::usesNativeChatApi(cloud->type)) {
            qInfo().noquote() << QStringLiteral("🦙 Using native Ollama /api/chat");
            // Ollama's client turns the image parts into its own "images" list.
            const json history = ChatCompletionMessages::fromMessages(messages);
            OllamaService &ollama = m_ollama ? *m_ollama : OllamaService::instance();
            stream.emplace(ollama.streamChat(settings.apiToken, settings.serverUrl, history, settings, memoryContext));
        } else {
            qInfo().noquote() << QStringLiteral("☁️ Using cloud API (") + CloudApiTypes::displayName(cloud->type) +
                                     QLatin1Char(')');
            const ReplyRequest target = ReplyRequest::fromSettings(settings);
            ChatCompletionRequest request = target.completionRequest(cloud->type);
            request.messages = messages;
            request.memoryContext = memoryContext;
            stream.emplace(r.client(target).streamChatCompletion(request));
        }
    } else if (_usesLmStudioChatApi(settings)) {
        // The V0 route sends the whole message list and no response id; the V1 route can also
        // point to the server's previous response.
        if (isHomeHost(settings)) {
            qInfo().noquote() << QStringLiteral("🔧 Using V0 API (user-facing tools: )");
            const ReplyRequest target = ReplyRequest::fromSettings(settings);
            ChatCompletionRequest request = target.completionRequest();
            request.messages = messages;
            request.memoryContext = memoryContext;
            stream.emplace(r.client(target).streamChatCompletion(request));
        } else {
            const std::optional<QString> respId =
                _currentConversation ? _currentConversation->lastResponseId : std::nullopt;
            qInfo().noquote() << QStringLiteral("📡 Using V1 API (stateful, respId=%1)")
                                     .arg(respId ? QStringLiteral("yes") : QStringLiteral("null"));
            V1ChatRequest request;
            request.apiToken = settings.apiToken;
            request.baseUrl = settings.serverUrl;
            request.settings = settings;
            request.messages = messages;
            request.memoryContext = memoryContext;
            request.previousResponseId = respId;
            // Both conditions are needed. A chat without a stored response id gives false, and so
            // does one whose id is known while the session is not marked warm.
            request.skipContextInjection = _sessionWarm && respId.has_value();
            request.omitLoadParams = omitLoadParams;
            stream.emplace(r.client(ReplyRequest::fromSettings(settings)).streamChatCompletionV1(request));
        }
    } else {
        throw noProvider();
    }

    FinishedReply finished;
    finished.showReasoning = showReasoning;
    // Taken after the images are shrunk and the history is packed, so the time to the first token
    // leaves that preparation out.
    finished.requestStartAt = now();
    // Kept until after the loop, so that the temporary row is removed on success and failure alike
    // before the error goes on to the caller.
    std::exception_ptr streamError;
    try {
        auto it = co_await stream->begin();
        while (it != stream->end()) {
            if (alive.expired()) co_return;
            // Leaving the loop keeps the text received so far, which is then stored like a
            // finished reply.
            if (r.cancelRequested()) break;
            const ChatStreamChunk chunk = *it;
            const json &values = chunk.values();
            if (chunk.isError()) {
                if (LMStudioService::isStreamClosedAfterStart(values) && !_error) {
                    // The server closed the stream right after the chat started:
                    // most often the prompt did not fit the loaded context.
                    std::optional<int> context = LMStudioService::contextOverflowTokens(values).contextWindow;
                    if (!context) context = static_cast<int>(_loadedContextTokens(settings));
                    // A size below 1 means that it is not known. If the chunk names no window and
                    // the loaded context is 0, the message is built without a number.
                    if (context && *context < 1) context.reset();
                    _error = LMStudioService::streamClosedAfterStartUserMessage(context, _largeUserImageBytes());
                    _errorDetail = chunk.text("error");
                }
                throwChunkError(chunk);
            }
            bool changedHot = false;
            if (chunk.has("reasoning")) {
                if (!r.inReasoningMode) {
                    r.inReasoningMode = true;
                    // Only the first reasoning piece sets the start, while each switch back to
                    // content moves the end. Thinking that resumes later is therefore measured
                    // from its first start to its last end.
                    if (!r.streamStartAt) r.streamStartAt = now();
                    if (showReasoning) r.setStatus(QStringLiteral("Thinking..."));
                }
                r.appendReasoning(chunk.text("reasoning"));
                changedHot = true;
                r.markDisplayDirty();
            }
            // Chunks with a type are handled further down, so their content must not be appended
            // here as well.
            if (chunk.has("content") && !chunk.has("type")) {
                const QString piece = chunk.text("content");
                // Even an empty content piece ends the thinking phase, as this test comes before
                // the one for text.
                if (r.inReasoningMode) {
                    r.inReasoningMode = false;
                    r.thinkingEndAt = now();
                }
                if (!piece.isEmpty()) {
                    if (!finished.firstDeltaAt) {
                        finished.firstDeltaAt = now();
                        r.setStatus(QStringLiteral("Writing response..."));
                        // Only the first piece of text asks for a notification, because the status
                        // line changes with it. Later pieces just mark the display as dirty.
                        changedHot = true;
                    }
                    ++finished.deltasWithText;
                    r.appendReply(piece);
                    r.markDisplayDirty();
                    // Whatever the server would have sent next, such as usage or a response id, is
                    // not read after this stop. Statistics that are still missing are then counted
                    // from the stream.
                    if (_stopIfRepetitionLoop(r)) break;
                }
            }
            // A later usage chunk replaces an earlier one. The flag records its format, which
            // decides how _storeFinishedReply parses it.
            if (chunk.has("usage")) {
                finished.usage = values.at("usage");
                finished.usageIsTokenUsage = chunk.usageIsTokenUsage();
            }
            // A null or otherwise non-string id is ignored and leaves responseId unset.
            if (chunk.has("response_id") && values.at("response_id").is_string()) {
                finished.responseId = chunk.text("response_id");
            }
            if (chunk.has("type")) {
                const QString type = chunk.text("type");
                if (type == QLatin1String("chat.end")) {
                    // The final event repeats the output as a whole, so it is used only when no
                    // text came in pieces; otherwise the streamed text stands.
                    if (r.replyText().isEmpty() && values.contains("output")) {
                        r.setReplyText(ReplyStreamHelpers::chatEndText(values.at("output"), false).message);
                    }
                } else {
                    // The call has to stand on the left of the "or": with changedHot first and
                    // already true, the event would not be applied at all.
                    changedHot = applyLmStudioEvent(r, type, chunk, showReasoning, now()) || changedHot;
                }
            }
            if (changedHot) notifyHot();
            // A wait of zero milliseconds lets the event loop run during a burst of chunks, so the
            // window can repaint and a press on stop can be noticed at the top of the loop.
            if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await ++it;
        }
    } catch (...) {
        streamError = std::current_exception();
    }
    if (alive.expired()) co_return;
    _removeTempMessage(r);
    // A stop closes the connection; the failure that follows is our own doing.
    if (streamError && !r.cancelRequested()) std::rethrow_exception(streamError);
    finished.text = r.replyText();
    finished.reasoning = r.reasoning();
    finished.model = settings.selectedModel;
    // A cancelled reply is left out, as the user knows why it is empty, and an error that is
    // already set is more exact than this one.
    if (finished.text.trimmed().isEmpty() && !r.cancelRequested() && !_error) {
        // An empty bubble helps nobody: say what happened instead.
        _error = QStringLiteral("The model returned an empty reply. Try again, or raise max tokens in settings.");
        // Reasoning without an answer is still worth keeping, so only a reply that has neither
        // ends here.
        if (!finished.reasoning || finished.reasoning->trimmed().isEmpty()) co_return;
    }
    co_await _storeFinishedReply(reply, finished, settings);
}

// ---------------------------------------------------------------- LM Studio stateful chat

QCoro::Task<> ChatProvider::_sendMessageStateful(ReplyPtr reply, QString content, AppSettings settings,
                                                 std::optional<QStringList> images,
                                                 std::optional<QString> memoryContext, QString typedText)
{
    Q_UNUSED(typedText);
    // The hand-over comes before anything is set up for this reply, so the other method starts
    // with an untouched session.
    if (settings.providerKind() != ProviderKind::lmStudio || _usesCloudOrLocalOpenAiBackend(settings)) {
        co_await _sendMessageWithTools(reply, content, settings, images, memoryContext, typedText);
        co_return;
    }
    const std::weak_ptr<int> alive = m_lifeToken;
    ReplySession &r = *reply;
    const bool showReasoning = settings.reasoning != QLatin1String("off");
    r.showReasoning = showReasoning;
    images = co_await _beginReplyOutput(reply, settings, std::move(images));
    const QString model = settings.selectedModel.value_or(QString());
    const SettingsProvider *provider = sendSettingsProvider();
    const bool omitLoadParams = provider && provider->shouldOmitLoadParamsInChat(model);

    // The id belongs to the open conversation, so it is used only if this reply belongs to that
    // conversation too.
    std::optional<QString> previousResponseId =
        _currentConversation && _isReplyOpen(r) ? _currentConversation->lastResponseId : std::nullopt;
    const std::optional<QString> summary = compactSummary();
    QString input = content;
    // With a previous response id the server holds the history, and the new text alone is enough.
    // Without one, the history is folded into the input unless the chat is short and has no
    // summary: two messages and no summary send the plain text, while two messages with a summary,
    // or six without, send the history.
    if (!previousResponseId && !(_currentMessages.size() <= 2 && (!summary || summary->trimmed().isEmpty()))) {
        input = _injectedHistoryInput(content, settings);
    }

    // Set once before the attempts, so the time to the first token includes the attempts that
    // failed.
    const Timestamp requestStart = now();
    // The first two flags are tested before their retries, so each of those happens at most once.
    // The third is passed to _lowThinkingRetrySettings, which makes that decision.
    bool staleRetried = false;
    bool reasoningRetried = false;
    bool lowThinkingRetried = false;
    // Retries change this copy only; the caller's settings still name the model and go along when
    // the reply is stored.
    AppSettings attemptSettings = settings;
    FinishedReply finished;
    for (int attempt = 0;; ++attempt) {
        // Each attempt starts with an empty result and empty text, so ids, counts and words of a
        // failed attempt cannot leak into the next.
        finished = FinishedReply{};
        finished.showReasoning = showReasoning;
        finished.requestStartAt = requestStart;
        r.setReplyText(QString());
        std::optional<QString> modelInstanceId;
        try {
            StatefulChatRequest request;
            request.apiToken = attemptSettings.apiToken;
            request.baseUrl = attemptSettings.serverUrl;
            request.input = input;
            request.model = model;
            request.settings = attemptSettings;
            request.imageUrls = images;
            request.memoryContext = memoryContext;
            request.omitLoadParams = omitLoadParams;
            request.previousResponseId = previousResponseId;
            QCoro::AsyncGenerator<ChatStreamChunk> stream =
                r.client(ReplyRequest::fromSettings(attemptSettings)).streamStatefulChat(request);
            auto it = co_await stream.begin();
            while (it != stream.end()) {
                if (alive.expired()) co_return;
                if (r.cancelRequested()) break;
                const ChatStreamChunk chunk = *it;
                const json &values = chunk.values();
                const QString type = chunk.text("type");
                // An error without a type is not one of the chat's events and is passed on at
                // once. Typed errors first go through the retry checks below.
                if (!chunk.has("type") && chunk.isError()) throwChunkError(chunk);
                if (type == QLatin1String("error")) {
                    const json error = values.value("error", json());
                    // The stale id can be reported by the event itself or by the error object
                    // inside it, so both are examined.
                    if (!staleRetried && (LMStudioService::isStalePreviousResponseId(values) ||
                                          LMStudioService::isStalePreviousResponseId(error))) {
                        staleRetried = true;
                        // The stored id is dropped as well as the local copy; otherwise a later
                        // message would refer to the same lost response.
                        co_await _dropStalePreviousResponseId();
                        previousResponseId.reset();
                        // Without the server's session the new text has no context, so the history
                        // now has to travel inside the input.
                        input = _injectedHistoryInput(content, attemptSettings);
                        _setStreamingStatus(QStringLiteral("Session expired — resending with full history..."));
                        notifyListeners();
                        // A throw leaves the reading loop and destroys this attempt's generator
                        // before the next attempt opens a new stream. A plain continue would only
                        // go on reading this one.
                        throw StatefulAttemptRetry{"Previous response was not found on the server. Try sending again."};
                    }
                    // The is_object test must come first, because value() throws on JSON that is
                    // not an object.
                    const bool reasoningError = ReasoningSupportService::isReasoningConfigError(error) ||
                                                (error.is_object() && error.value("reasoning_config_error", false));
                    if (!reasoningRetried && reasoningError) {
                        reasoningRetried = true;
                        // Only the settings change for this retry; the input and the previous
                        // response id stay as they were.
                        attemptSettings = co_await _prepareReasoningConfigRetry(attemptSettings, error);
                        throw StatefulAttemptRetry{"This model does not support Reasoning settings in LM Studio."};
                    }
                    throwChunkError(chunk);
                } else if (type == QLatin1String("reasoning.delta")) {
                    // Reasoning is collected even when it is hidden, because the check at chat.end
                    // needs to know whether the model was thinking.
                    r.appendReasoning(chunk.text("content"));
                    if (showReasoning) r.markDisplayDirty();
                    notifyHot();
                } else if (type == QLatin1String("message.delta")) {
                    const QString piece = chunk.text("content");
                    // An empty piece already sets the time of the first delta, but only pieces
                    // with text are counted.
                    if (!finished.firstDeltaAt) finished.firstDeltaAt = now();
                    if (!piece.isEmpty()) ++finished.deltasWithText;
                    r.appendReply(piece);
                    r.markDisplayDirty();
                    if (_stopIfRepetitionLoop(r)) break;
                } else if (type == QLatin1String("chat.end")) {
                    if (values.contains("response_id") && values.at("response_id").is_string()) {
                        finished.responseId = chunk.text("response_id");
                    }
                    if (values.contains("model_instance_id")) modelInstanceId = chunk.text("model_instance_id");
                    // The usage object is preferred, and the stats object is read only when usage
                    // is missing or is not an object.
                    if (values.contains("usage") && values.at("usage").is_object()) {
                        finished.usage = values.at("usage");
                    } else if (values.contains("stats") && values.at("stats").is_object()) {
                        finished.usage = values.at("stats");
                    }
                    if (r.replyText().isEmpty() && values.contains("output")) {
                        r.setReplyText(ReplyStreamHelpers::chatEndText(values.at("output"), false).message);
                    }
                    const bool hasReasoning = r.reasoning() && !r.reasoning()->trimmed().isEmpty();
                    // This can be decided only at the end, when it is certain that thinking
                    // produced no answer. The next attempt starts from the same previous response
                    // id, as the id just received is discarded with this attempt's result.
                    if (const std::optional<AppSettings> lower =
                            _lowThinkingRetrySettings(lowThinkingRetried, r.replyText().trimmed().isEmpty(),
                                                      hasReasoning, attemptSettings, finished.usage.value_or(json()))) {
                        lowThinkingRetried = true;
                        attemptSettings = *lower;
                        throw StatefulAttemptRetry{
                            "The model used its whole output for thinking. Raise max tokens and try again."};
                    }
                } else if (type == QLatin1String("chat.start")) {
                    modelInstanceId = chunk.text("model_instance_id");
                    applyLmStudioEvent(r, type, chunk, showReasoning, now());
                    notifyHot();
                } else if (!type.isEmpty()) {
                    // A chunk without a type is skipped. Other events cause a notification only if
                    // they changed something.
                    if (applyLmStudioEvent(r, type, chunk, showReasoning, now())) notifyHot();
                }
                if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_await ++it;
            }
        } catch (const StatefulAttemptRetry &retry) {
            // Attempts count from 0, so attempts 0, 1 and 2 can be repeated, while a retry signal
            // from attempt 3 ends in the error below.
            if (attempt < 3) {
                // The loop head resets the text but not the reasoning. Without this, the thinking
                // of the next attempt would be appended to that of the failed one.
                r.setReasoning(std::nullopt);
                r.inReasoningMode = false;
                continue;
            }
            _removeTempMessage(r);
            throw std::runtime_error(retry.exhausted);
        } catch (...) {
            // A stop closes the connection; the failure that follows is our own doing.
            if (!r.cancelRequested()) {
                // If the provider is gone, its members must not be touched, but the failure is
                // still passed on.
                if (!alive.expired()) _removeTempMessage(r);
                throw;
            }
        }
        // The selected model wins; the instance name reported by the server is used only if none
        // was selected.
        finished.model = settings.selectedModel ? settings.selectedModel : modelInstanceId;
        break;
    }
    if (alive.expired()) co_return;
    _removeTempMessage(r);
    finished.text = r.replyText();
    finished.reasoning = r.reasoning();
    if (finished.text.trimmed().isEmpty() && !r.cancelRequested()) {
        _thinkingBudgetNotice = false;
        if (!_error) {
            _error =
                QStringLiteral("MCP tools ran successfully but the model ran out of output tokens before writing a "
                               "response. Try increasing max tokens in settings.");
        }
        // Reasoning alone is still stored. With nothing to store, listeners are told here, because
        // the notification at the end of _storeFinishedReply will not come.
        if (!finished.reasoning || finished.reasoning->trimmed().isEmpty()) {
            notifyListeners();
            co_return;
        }
    }
    co_await _storeFinishedReply(reply, finished, settings);
}

// ---------------------------------------------------------------- storing the reply

QCoro::Task<> ChatProvider::_storeFinishedReply(ReplyPtr reply, FinishedReply finished, AppSettings settings)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    ReplySession &r = *reply;
    // Taken from the reply and not from the open conversation, which can change while this method
    // waits.
    const QString conversationId = r.conversationId();
    if (finished.text.trimmed().isEmpty() && (!finished.reasoning || finished.reasoning->trimmed().isEmpty())) {
        co_return; // stopped before anything arrived: nothing to keep
    }
    ChatMessage message;
    message.id = newConversationId();
    // The text is split here into what is shown, an expression and an image prompt, so the stored
    // content can differ from the streamed text.
    const AssistantImageContent stored =
        _assistantContentWithImagePrompt(finished.text, finished.reasoning, finished.showReasoning);
    message.content = stored.content;
    message.expression = stored.expression;
    message.imagePrompt = stored.imagePrompt;
    message.role = QStringLiteral("assistant");
    message.timestamp = now();
    message.model = finished.model;
    message.responseId = finished.responseId;

    // Statistics: the server's, else counted from the stream.
    MessageStats stats;
    bool haveStats = false;
    // The usage object has one of two formats, and the flag tells which parser fits. If parsing
    // fails, haveStats stays false and the counts below can still supply figures.
    if (finished.usage && finished.usage->is_object() && !finished.usageIsTokenUsage) {
        try {
            stats = MessageStats::fromJson(*finished.usage);
            haveStats = true;
        } catch (const std::exception &) {
        }
    }
    if (finished.usage && finished.usageIsTokenUsage) {
        try {
            const TokenUsage usage = TokenUsage::fromJson(*finished.usage);
            message.usage = usage;
            stats.input_tokens = usage.prompt_tokens;
            stats.total_output_tokens = usage.completion_tokens;
            haveStats = true;
        } catch (const std::exception &) {
        }
    }
    if (finished.firstDeltaAt && finished.requestStartAt) {
        // Example: a request at 0.0 s, the first piece at 0.5 s and the end at 4.5 s give 0.5 s to
        // the first token and 4.0 s of generation. With 80 pieces and no count from the server,
        // that is an estimated 80 tokens at 20 per second.
        const double generation =
            double(now().millisecondsSinceEpoch() - finished.firstDeltaAt->millisecondsSinceEpoch()) / 1000.0;
        // Figures from the server are kept, and each missing one is filled in separately.
        if (!stats.time_to_first_token_seconds && !stats.time_to_first_token) {
            stats.time_to_first_token_seconds = double(finished.firstDeltaAt->millisecondsSinceEpoch() -
                                                       finished.requestStartAt->millisecondsSinceEpoch()) /
                                                1000.0;
        }
        if (!stats.generation_time) stats.generation_time = generation;
        const qint64 tokens = stats.total_output_tokens.value_or(finished.deltasWithText);
        if (!stats.total_output_tokens && finished.deltasWithText > 0) {
            // One chunk is not one token: the figures are marked as estimates.
            stats.total_output_tokens = tokens;
            stats.tokens_estimated = true;
        }
        // The clock has millisecond steps, so a very short reply can measure 0 s; the rate is then
        // 0 instead of a division by zero.
        if (!stats.tokens_per_second) stats.tokens_per_second = generation > 0 ? double(tokens) / generation : 0.0;
        haveStats = true;
    }
    if (r.stoppedByRepetition) {
        // This replaces a stop reason sent by the server, since the reply was ended on this side.
        stats.stop_reason = StreamRepetitionGuard::stopReason();
        haveStats = true;
    }
    if (haveStats) message.stats = stats;
    // A regenerated reply takes the next slot after its earlier versions.
    if (r.pendingAlternatives) {
        message.alternatives = *r.pendingAlternatives;
        // The index counts from 0: two earlier versions hold 0 and 1, so the new reply becomes 2.
        message.alternativeIndex = static_cast<int>(r.pendingAlternatives->size());
    }

    // The new message is stored before the replaced one is deleted, so a failed insert leaves the
    // old reply in place. The flags below are set only once the insert has succeeded.
    co_await storeInsertMessage(message, conversationId);
    if (alive.expired()) co_return;
    r.alternativesStored = r.pendingAlternatives.has_value();
    r.replyStored = true;
    if (r.replacedMessageId && r.alternativesStored) {
        // The new reply holds the replaced one as a version now; its images
        // stay with that version.
        const QString replaced = *r.replacedMessageId;
        try {
            co_await database().deleteMessage(replaced, true);
            // Cleared only after the deletion worked. On failure the id remains, the problem is
            // logged and the new reply still counts as stored.
            r.replacedMessageId.reset();
        } catch (const std::exception &e) {
            qWarning().noquote() << "ChatProvider: the replaced reply could not be removed: " +
                                        QString::fromUtf8(e.what());
        }
        if (alive.expired()) co_return;
    }
    // Both times are needed for a duration: thinking from 2000 ms to 7000 ms is recorded as 5000
    // ms.
    if (finished.showReasoning && r.streamStartAt && r.thinkingEndAt && r.reasoning() && !r.reasoning()->isEmpty()) {
        _thinkingDurationsMs.insert(message.id, r.thinkingEndAt->millisecondsSinceEpoch() -
                                                    r.streamStartAt->millisecondsSinceEpoch());
    }
    _recordPersonaAnalytics(message.content, settings, stats.tokens_per_second);
    // Missing token counts are recorded as 0 and a missing model as "unknown"; the duration is in
    // milliseconds and is left out if no start was set.
    AnalyticsService::instance().recordMessage(
        stats.total_output_tokens.value_or(0), message.model.value_or(QStringLiteral("unknown")),
        stats.input_tokens.value_or(0),
        r.streamStartAt
            ? std::optional<double>(double(now().millisecondsSinceEpoch() - r.streamStartAt->millisecondsSinceEpoch()))
            : std::nullopt);

    if (_isReplyOpen(r)) {
        _currentMessages.append(message);
        // The changes are made on a copy, which replaces the open conversation only after it has
        // been written to storage.
        ChatConversation updated = *_currentConversation;
        updated.updatedAt = now();
        updated.settings = JsonObject(_withLastUsedModel(updated.settings.json(), message.model));
        // A reply without an id leaves the conversation's earlier id as it is.
        if (finished.responseId) {
            updated.lastResponseId = finished.responseId;
            updated.settings = JsonObject(_withSessionInstructionsVersion(updated.settings.json()));
        }
        co_await storeUpdateConversation(updated);
        if (alive.expired()) co_return;
        // The user may have opened another chat during the write, and that chat must not be
        // overwritten with this one.
        if (_isReplyOpen(r)) _currentConversation = updated;
        _syncConversationInList(updated);
        // _streamNetworkReply combines this with the stored id to set skipContextInjection for the
        // next turn.
        _sessionWarm = finished.responseId.has_value();
    } else {
        // The user opened another chat meanwhile: the reply still belongs here.
        if (std::optional<ChatConversation> listed = conversationById(conversationId)) {
            // The open conversation is a different one here, so the same changes are made to this
            // chat's entry from the list.
            listed->updatedAt = now();
            listed->settings = JsonObject(_withLastUsedModel(listed->settings.json(), message.model));
            if (finished.responseId) {
                listed->lastResponseId = finished.responseId;
                listed->settings = JsonObject(_withSessionInstructionsVersion(listed->settings.json()));
            }
            co_await storeUpdateConversation(*listed);
            if (alive.expired()) co_return;
            _syncConversationInList(*listed);
        }
        // The reply arrived out of sight, so its chat is marked as unread.
        _unreadConversationIds.insert(conversationId);
    }
    // The preview held for this chat dates from before the new reply, so it is dropped before
    // listeners are told.
    _assistantPreviews.remove(conversationId);
    notifyListeners();
    // Comes last, when the message is stored and listeners know of it; the call is not awaited, so
    // this method does not wait for an image.
    _startAutoImageAfterReply(message, settings);
}
