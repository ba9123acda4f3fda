// The client-side tool loop: the request with the offered tools, one streamed
// reply per iteration, the tool calls the app runs for the model, recovery
// from empty replies, and the final reply.
#include "providers/ChatProvider.h"

#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "premium/AnalyticsService.h"
#include "pro/tools/McpHttpClient.h"
#include "pro/tools/ToolService.h"
#include "providers/SettingsProvider.h"
#include "providers/chat/FinishedReply.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/ToolLoop.h"
#include "providers/chat/ToolLoopRules.h"
#include "providers/chat/reply/StreamedReplyRoute.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/CompletionSettings.h"
#include "utils/ImageGenInstructions.h"
#include "utils/JsonInput.h"
#include "utils/LmsMcpError.h"
#include "utils/ResponseParser.h"

#include <QDebug>
#include <QHash>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

using json = nlohmann::ordered_json;

namespace
{

const char *const kToolLoopOutOfTokensText = "MCP tools ran successfully but the model ran out of output tokens "
                                             "before writing a response. Try increasing max tokens in settings.";
const char *const kToolLoopEmptyReplyText =
    "The model returned an empty reply. Try again, or raise max tokens in settings.";

// Builds one user message for the request. Without images the content is a plain string; with them
// it is an array that starts with the text part, followed by one image_url part per image in list
// order. Two images therefore give three parts, and the text part is there even when the text is
// empty.
json toolLoopUserMessage(const QString &text, const std::optional<QStringList> &images)
{
    if (!images || images->isEmpty()) return json{{"role", "user"}, {"content", text.toStdString()}};
    json parts = json::array({json{{"type", "text"}, {"text", text.toStdString()}}});
    for (const QString &url : *images)
        parts.push_back(json{{"type", "image_url"}, {"image_url", {{"url", url.toStdString()}}}});
    return json{{"role", "user"}, {"content", parts}};
}

// Copies the tool list without the named tools and leaves the input unchanged. Each tool is
// wrapped in an array of its own because toolNames reads a list. A tool whose name cannot be read
// is kept, and if everything is dropped the result is still an array.
json withoutToolsNamed(const json &tools, std::initializer_list<const char *> names)
{
    json out = json::array();
    for (const json &t : tools) {
        const QStringList one = ToolLoopRules::toolNames(json::array({t}));
        bool drop = false;
        for (const char *n : names)
            drop = drop || (!one.isEmpty() && one.first() == QLatin1String(n));
        if (!drop) out.push_back(t);
    }
    return out;
}

} // namespace

// Sends one turn with tools. It first settles who runs them: the app, the LM Studio server or
// nobody. Sends that do not fit the loop go to a StreamedReplyRoute. The others fill one ToolLoop,
// which all iterations share, and repeat _toolLoopIteration until it returns end,
// stopAfterIteration is set or maxIterations is used up. _executeToolCall appends to
// loop->requestMessages, so a later pass also sends the earlier calls and their results.
QCoro::Task<> ChatProvider::_sendMessageWithTools(ReplyPipeline &pipeline)
{
    // A weak copy of the provider's life token. The provider may be destroyed while this coroutine
    // is suspended, so expired() is tested after a co_await before members are used again. A new
    // co_await in the middle of this method needs the same test.
    const std::weak_ptr<int> alive = m_lifeToken;
    const ReplyPtr reply = pipeline.session();
    const QString content = pipeline.content;
    const AppSettings settings = pipeline.effective;
    std::optional<QStringList> images = pipeline.images;
    const std::optional<QString> memoryContext = pipeline.memoryContext;
    auto loop = std::make_shared<ToolLoop>();
    loop->cloud = _resolveEffectiveCloudProvider(settings);
    loop->isCloud = loop->cloud.has_value() || SettingsProvider::isCloudProviderKind(settings.activeProviderKind);
    const bool homeHost = isHomeHost(settings);
    const bool cloudOrHome = loop->isCloud || homeHost;
    const bool toolsOn = settings.enableToolUse && _modelSupportsTools(settings);
    loop->hostedSearchActive = toolsOn && ToolLoopRules::hostedSearchExempt(settings);
    // Local search needs a SearXNG address and gives way to hosted search and to MCP-only mode.
    // Its value also decides mcpIntegrations below: with an address set and web search on, the
    // user's MCP servers do not count as integrations, unless one of those two modes has switched
    // local search off.
    const bool localWebSearch = toolsOn && !loop->hostedSearchActive && settings.enableWebSearch &&
                                settings.searxngUrl && !settings.searxngUrl->isEmpty() && !settings.useMcpToolsOnly;
    const bool mcpIntegrations = toolsOn && !cloudOrHome && !localWebSearch &&
                                 (!settings.activeMcpServers().isEmpty() || !settings.activeIntegratedMcps().isEmpty());
    // A resolved cloud decides the API type by itself; the provider kind is consulted only when
    // there is none.
    const std::optional<CloudApiType> apiType = loop->cloud
                                                    ? std::optional<CloudApiType>(loop->cloud->type)
                                                    : CloudApiTypes::forProviderKind(settings.activeProviderKind);
    loop->isOllama = apiType == CloudApiType::ollama || settings.providerKind() == ProviderKind::ollama;
    const bool hostedSearchUsesMcp = loop->hostedSearchActive && !cloudOrHome;

    // In MCP-only mode the app's own tools are skipped, except for Ollama. There the app calls the
    // MCP servers itself, and the step that collects their tools runs only when something is
    // already offered.
    if (!toolsOn || (settings.useMcpToolsOnly && !loop->isOllama)) {
        qInfo().noquote() << (settings.enableToolUse
                                  ? QStringLiteral("🔧 Tools disabled — selected model does not support tool calling")
                                  : QStringLiteral("🔧 Tools disabled — Tool Use is off"));
    } else {
        // run_code goes to the user's own sandbox, which the app calls itself.
        loop->offeredTools = ToolService::getAvailableTools(!ToolLoopRules::codeSandboxUrl(settings).isEmpty(),
                                                            !hostedSearchUsesMcp && settings.enableWebSearch);
        if (hostedSearchUsesMcp) {
            loop->offeredTools = withoutToolsNamed(loop->offeredTools, {"web_search", "read_url"});
            qInfo().noquote() << QStringLiteral("🔍 Pro Search MCP active: suppressed local web_search/read_url tools");
        }
        // The memory tools exist only while memory is on.
        if (MemoryService::instance().isEnabled()) {
            for (const json &tool : ToolService::memoryToolDefinitions())
                loop->offeredTools.push_back(tool);
        }
    }
    // Ollama cannot reach the user's MCP servers: the app lists and calls them.
    if (loop->isOllama && settings.enableToolUse && !settings.activeMcpServers().isEmpty() && loop->toolsOffered()) {
        const McpToolCatalog catalog = co_await McpHttpClient::instance().collectTools(
            settings.activeMcpServers(), ToolLoopRules::toolNames(loop->offeredTools));
        if (alive.expired()) co_return;
        if (catalog.isNotEmpty()) {
            // These refs are how _executeToolCall later recognises an MCP tool: a name found here
            // goes to McpHttpClient, any other offered name to ToolService.
            loop->mcpToolRefs = catalog.refs;
            // Cleared only now, because the check before collectTools needs a filled offer to get
            // this far.
            if (settings.useMcpToolsOnly) loop->offeredTools = json::array();
            for (const json &tool : catalog.tools)
                loop->offeredTools.push_back(tool);
            qInfo().noquote() << QStringLiteral("🔌 Ollama client MCP: added %1 tool(s)").arg(catalog.tools.size());
        }
    }
    const bool lmStudio = !loop->isCloud && _usesLmStudioChatApi(settings);
    loop->lmStudio = lmStudio;
    loop->isHomeHost = homeHost;
    loop->mcpIntegrations = mcpIntegrations;
    loop->localWebSearch = localWebSearch;
    // LM Studio runs the user's MCP integrations itself on its own chat API,
    // with or without tools of the app beside them.
    if (lmStudio && !homeHost && toolsOn) {
        // Only an array counts as a result: serverRunsTools below tests is_array(), so any other
        // value means that no integrations were built. The callback may use this because the call
        // is awaited right here.
        loop->ephemeralIntegrations = co_await _proBuildEphemeralIntegrations(
            cloudOrHome, loop->hostedSearchActive,
            [this](QString notice) {
                _setStreamingStatus(notice);
                notifyListeners();
            },
            settings);
        if (alive.expired()) co_return;
    }
    const bool serverRunsTools = lmStudio && !homeHost && (mcpIntegrations || loop->ephemeralIntegrations.is_array());
    // The loop needs two things: tools run by the app or by the server, and a backend that is a
    // cloud or LM Studio's chat API. A local server without that API leaves here even when tools
    // are offered, and the route then handles the whole send.
    if ((!loop->toolsOffered() && !serverRunsTools) || (!loop->isCloud && !lmStudio)) {
        const std::unique_ptr<StreamedReplyRoute> route = StreamedReplyRoute::forPipeline(*this, pipeline);
        co_await route->run();
        co_return;
    }
    qInfo().noquote() << QStringLiteral("🔧 Sending tools: ") +
                             ToolLoopRules::toolNames(loop->offeredTools).join(QStringLiteral(", "));

    ReplySession &r = *reply;
    loop->content = content;
    loop->settings = settings;
    loop->memoryContext = memoryContext;
    loop->showReasoning = _shouldShowReasoningInUi(settings, loop->cloud);
    loop->maxIterations = ToolLoopRules::maxIterations(settings);
    // Page reading may reach the user's own servers even on private addresses.
    for (const std::optional<QString> &own : {std::optional<QString>(settings.serverUrl), settings.searxngUrl,
                                              loop->cloud ? loop->cloud->baseUrl : std::nullopt}) {
        if (own && !own->isEmpty()) loop->trustedOrigins.append(QUrl(*own));
    }
    for (const McpServerConfig &mcp : settings.activeMcpServers())
        loop->trustedOrigins.append(QUrl(mcp.url));
    r.showReasoning = loop->showReasoning;

    // The images are replaced before the request is built, so the turn appended further down
    // carries the shrunken ones.
    images = co_await _shrinkImagesForPhysicalBatch(settings, images);
    if (alive.expired()) co_return;
    const QString model = settings.selectedModel.value_or(QString());
    const SettingsProvider *settingsOwner = sendSettingsProvider();
    const bool omitLoadParams = settingsOwner && settingsOwner->shouldOmitLoadParamsInChat(model);
    if (!loop->isCloud) _beginPendingModelLoadIfNeeded(settings, omitLoadParams);
    if (!streamingStatus()) _setStreamingStatus(QStringLiteral("Sending request..."));

    // The request: system message with the date, the fitted history, the turn.
    const QString date = ToolLoopRules::dateLine();
    const QString system = settings.effectiveSystemPrompt();
    // With no system prompt the message is built from the date alone; otherwise a blank line
    // separates the two. A system message is thus sent in either case, and it is the first entry
    // of requestMessages.
    const QString systemText = ImageGenInstructions::applyImageGenInstructionToSystem(
        system.isEmpty() ? date : system + QStringLiteral("\n\n") + date, settings.imageGenEnabled);
    loop->requestMessages.push_back(json{{"role", "system"}, {"content", systemText.toStdString()}});
    // The estimate for the new text is handed over so that the history is fitted with that text in
    // mind. Only user and assistant messages are carried over; stored messages with the role
    // "tool" are left out. Assistant text goes through answerOnly first.
    for (const ChatMessage &m :
         _packedHistoryMessages(_priorMessagesForPacking(), settings, ContextFit::estimateTokens(content))) {
        if (m.role == QLatin1String("user")) {
            loop->requestMessages.push_back(toolLoopUserMessage(m.content, m.imageUrls));
        } else if (m.role == QLatin1String("assistant")) {
            loop->requestMessages.push_back(
                json{{"role", "assistant"}, {"content", ResponseParser::answerOnly(m.content).toStdString()}});
        }
    }
    loop->requestMessages.push_back(toolLoopUserMessage(
        ImageGenInstructions::appendImageGenTurnReminder(content, settings.imageGenEnabled), images));
    _startPartialSaveTimer(r);
    notifyListeners();

    bool ended = false;
    int iteration = 1;
    // The limit is inclusive: with maxIterations 5 the passes are 1 to 5, and ended stays false
    // only if the fifth still asks for another. Retries without tools, with less effort or after
    // an empty reply also return next, so they use up passes just as tool calls do.
    for (; iteration <= loop->maxIterations && !ended; ++iteration) {
        qInfo().noquote() << QStringLiteral("🔄 Tool loop iteration %1 of %2").arg(iteration).arg(loop->maxIterations);
        const ToolLoopStep step = co_await _toolLoopIteration(reply, loop, iteration);
        if (alive.expired()) co_return;
        ended = step == ToolLoopStep::end || loop->stopAfterIteration;
    }

    // End of the send.
    if (!ended && !loop->stopAfterIteration) {
        _error = QStringLiteral("Maximum tool calling iterations reached");
        // The note is stored only while the last tool result is fresh: at 29999 ms it still is, at
        // 30000 ms the error stands alone. If no tool result was recorded, lastToolResultAt is
        // empty and there is no note.
        if (loop->lastToolResultAt &&
            now().millisecondsSinceEpoch() - loop->lastToolResultAt->millisecondsSinceEpoch() < 30000) {
            co_await _storeToolLoopRecord(reply, QStringLiteral("assistant"),
                                          QStringLiteral("I gathered some information but reached the tool calling "
                                                         "limit. Please try rephrasing your question."));
            if (alive.expired()) co_return;
        }
    }
    // An error that was set earlier is kept together with its detail; the tool failure fills in
    // only when there is none.
    if (loop->stopAfterIteration && !_error) {
        _error = loop->failureSummary.value_or(
            QStringLiteral("A tool failed, so the search was stopped. Check Settings → Tools → Web Search."));
        _errorDetail = loop->failureDetail;
    }
    // A stream error rethrown by _toolLoopIteration leaves this method before this point, so the
    // cleanup here covers only sends whose passes returned a step.
    _clearModelLoadingBanner();
    _setStreamingStatus(std::nullopt);
    r.progress.reset();
    r.streamStartAt.reset();
    r.thinkingEndAt.reset();
    notifyListeners();
}

// Runs one pass: a request, its streamed reply and the decision what comes next. The stream is
// read until it ends, calls a tool, fails or is stopped. Only then is the outcome sorted, in a
// fixed order: handled error, rejected tools, tool call, stop, text, empty reply. What must
// outlast the pass is kept in ToolLoop, while ToolLoopIteration holds what this pass's streams
// reported. Returning next asks _sendMessageWithTools for another pass.
QCoro::Task<ChatProvider::ToolLoopStep> ChatProvider::_toolLoopIteration(ReplyPtr reply, std::shared_ptr<ToolLoop> loop,
                                                                         int iteration)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    ReplySession &r = *reply;
    ToolLoop &l = *loop;
    // A reference, not a copy: once retryWithLowerEffort replaces l.settings, s shows the new
    // values too.
    const AppSettings &s = l.settings;

    // A fresh temporary reply for this iteration, last in the list.
    _removeTempMessage(r);
    // The old temporary message is removed first, while the session still holds its id. Adding the
    // iteration keeps ids apart when two passes start in the same millisecond: at 1000 ms, passes
    // 1 and 2 get temp_1001 and temp_1002.
    r.setTempMessageId(QStringLiteral("temp_%1").arg(now().millisecondsSinceEpoch() + iteration));
    _appendTempMessage(r);
    r.setReplyText(QString());
    r.setReasoning(std::nullopt);
    r.inReasoningMode = false;
    r.resetRepetitionGuard();
    _setStreamingStatus(QStringLiteral("Sending request..."));
    notifyListeners();

    FinishedReply finished;
    finished.showReasoning = l.showReasoning;
    finished.requestStartAt = now();
    finished.model = s.selectedModel;
    std::optional<std::pair<QString, QString>> toolCall;
    bool retryWithoutTools = false;
    bool endCall = false;
    std::exception_ptr streamError;
    ToolLoopIteration iterationState;
    ToolLoopIteration &its = iterationState;
    // Up to four attempts, numbered 0 to 3, within one pass. Only an error chunk answered with
    // retryAttempt leads to another one; any other outcome leaves the loop after its first stream.
    // The attempts share its and finished, so what an earlier stream noted there is still present
    // in the next.
    for (int attempt = 0; attempt <= 3; ++attempt) {
        bool retryAttempt = false;
        _toolLoopOpenStream(r, l, its);
        try {
            // begin() and ++it suspend until a chunk arrives, which is why the loop is written
            // out: a plain range-for would not await them.
            auto it = co_await its.stream->begin();
            while (it != its.stream->end()) {
                if (alive.expired()) co_return ToolLoopStep::end;
                if (r.cancelRequested()) {
                    qInfo().noquote() << QStringLiteral("🛑 Tool generation cancelled by user");
                    break;
                }
                const ChatStreamChunk chunk = *it;
                const json &values = chunk.values();
                its.chunkKinds.append(ToolLoopRules::chunkKind(values));
                if (chunk.isError()) {
                    // The handler chooses the way out. continueStream keeps reading this stream
                    // and retryAttempt opens a new one. retryWithoutTools and endCall only set a
                    // flag that is acted on once the stream is closed. fail reports the error and
                    // throws, which the catch below picks up.
                    const ToolLoopErrorAction action = co_await _toolLoopErrorChunk(reply, loop, &its, chunk);
                    if (alive.expired()) co_return ToolLoopStep::end;
                    if (action == ToolLoopErrorAction::continueStream) {
                        // The iterator must move on before continue, or the same error chunk would
                        // be handled again without end.
                        co_await ++it;
                        continue;
                    }
                    retryAttempt = action == ToolLoopErrorAction::retryAttempt;
                    retryWithoutTools = action == ToolLoopErrorAction::retryWithoutTools;
                    endCall = action == ToolLoopErrorAction::endCall;
                    if (action != ToolLoopErrorAction::fail) break;
                    co_await _toolLoopStreamFailure(reply, chunk, s);
                    if (alive.expired()) co_return ToolLoopStep::end;
                    _removeTempMessage(r);
                    // Raised with the texts set, so text that streamed before it is kept.
                    ReplyStreamHelpers::throwChunkError(chunk);
                }
                // Set for changes of state, such as the first thinking or the first text, and by
                // server events. Growing text only marks the display dirty, so listeners are not
                // notified for each piece.
                bool changedHot = false;
                if (chunk.has("reasoning") && l.showReasoning) {
                    if (!r.inReasoningMode) {
                        r.inReasoningMode = true;
                        if (!r.streamStartAt) r.streamStartAt = now();
                        r.setStatus(QStringLiteral("Thinking..."));
                        changedHot = true;
                    }
                    r.appendReasoning(chunk.text("reasoning"));
                    r.markDisplayDirty();
                }
                // Content that comes with a type belongs to a server event. It is left to
                // _toolLoopServerEvent below and not added to the reply here.
                if (chunk.has("content") && !chunk.has("type")) {
                    const QString piece = chunk.text("content");
                    r.inReasoningMode = false;
                    if (!piece.isEmpty()) {
                        if (!finished.firstDeltaAt) {
                            finished.firstDeltaAt = now();
                            r.setStatus(QStringLiteral("Writing response..."));
                            changedHot = true;
                        }
                        // Thinking ends with the first visible text after it. The time is set once
                        // and kept, so later pieces do not move it.
                        if (r.reasoning() && !r.reasoning()->isEmpty() && !r.thinkingEndAt) r.thinkingEndAt = now();
                        ++finished.deltasWithText;
                        r.appendReply(piece);
                        r.markDisplayDirty();
                        // Leaving here only stops the reading; the text gathered so far still goes
                        // through the sorting below.
                        if (_stopIfRepetitionLoop(r)) break;
                    }
                }
                if (chunk.has("usage") && chunk.usageIsTokenUsage() && !finished.usage) {
                    finished.usage = values.at("usage");
                    finished.usageIsTokenUsage = true;
                }
                // In MCP-only mode a call is taken up only for Ollama, whose MCP tools the app
                // runs itself. A call without arguments gets "{}", so that the argument parser
                // still receives an object.
                if (chunk.has("tool_call") && (!s.useMcpToolsOnly || l.isOllama)) {
                    // One call per iteration: the stream is closed after it.
                    toolCall = std::make_pair(chunk.text("tool_call"),
                                              chunk.has("arguments") ? chunk.text("arguments") : QStringLiteral("{}"));
                    break;
                }

                if (chunk.has("type") && !chunk.has("tool_call")) {
                    const bool eventChanged = co_await _toolLoopServerEvent(reply, loop, &its, chunk);
                    if (alive.expired()) co_return ToolLoopStep::end;
                    changedHot = changedHot || eventChanged;
                }
                if (changedHot) notifyHot();
                // A wait of zero milliseconds returns to the event loop. When chunks arrive
                // without a pause, this lets the window repaint and a click on stop get through.
                if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_await ++it;
            }
        } catch (...) {
            // Held back until the stream is closed and it is known whether the user had stopped
            // the reply.
            streamError = std::current_exception();
        }
        its.stream.reset(); // leaving the stream early aborts its request
        if (alive.expired()) co_return ToolLoopStep::end;
        // A stop closes the connection; the failure that follows is our own doing.
        if (streamError && !r.cancelRequested()) std::rethrow_exception(streamError);
        if (!retryAttempt) break;
        // The last attempt also asked for a retry. If the error handler left a text for this case,
        // it becomes the error and the send ends. Without one, the pass goes on with whatever was
        // streamed.
        if (attempt == 3) {
            if (!its.retryExhaustedText) break;
            _removeTempMessage(r);
            _setStreamingStatus(std::nullopt);
            _error = its.retryExhaustedText;
            _errorDetail.reset();
            notifyListeners();
            co_return ToolLoopStep::end;
        }
        _removeTempMessage(r);
        _appendTempMessage(r);
    }
    if (endCall) {
        _removeTempMessage(r);
        co_return ToolLoopStep::end;
    }
    // The latest pieces may only be marked dirty and still wait for a timed refresh. It is
    // replaced by one immediate refresh, so the display has caught up before the outcome is
    // sorted.
    r.cancelDisplayRefresh();
    _refreshLiveReply(r, l.showReasoning);
    finished.responseId = its.chatEndResponseId;
    // Usage from the chat-end event replaces what the chunks reported. The flag has to change with
    // it, because it describes which kind of usage the field holds.
    if (its.chatEndUsage.is_object()) {
        finished.usage = its.chatEndUsage;
        finished.usageIsTokenUsage = false;
    }

    if (retryWithoutTools) {
        _removeTempMessage(r);
        qInfo().noquote() << QStringLiteral("🔄 Model rejected tools — retrying on the same provider without tools");
        _setStreamingStatus(QStringLiteral("Retrying without tools..."));
        // The loop is shared, so the empty offer also holds for the passes that follow.
        // _executeToolCall checks names against this list and will answer a call made after this
        // point with its unknown-tool error.
        l.offeredTools = json();
        l.toolsRetried = true;
        notifyListeners();
        co_return ToolLoopStep::next;
    }

    if (toolCall) {
        if (_isModelLoading) _clearModelLoadingBanner();
        // Removed before the text is stored, or the same text would stand in the chat twice. The
        // stored text is for the chat only: the call that _executeToolCall adds to requestMessages
        // does not include it.
        _removeTempMessage(r);
        // Text the model wrote before calling the tool stays in the chat.
        if (!r.replyText().trimmed().isEmpty()) {
            co_await _storeToolLoopRecord(
                reply, QStringLiteral("assistant"),
                _formatAssistantWithReasoning(r.replyText().trimmed(), r.reasoning(), l.showReasoning));
            if (alive.expired()) co_return ToolLoopStep::end;
        }
        qInfo().noquote() << QStringLiteral("📥 Received tool call: ") + toolCall->first;
        const ToolLoopStep step = co_await _executeToolCall(reply, loop, toolCall->first, toolCall->second);
        if (alive.expired()) co_return ToolLoopStep::end;
        // A stop pressed while the tool was running ends the send, even if the tool itself asked
        // for another pass.
        if (r.cancelRequested()) co_return ToolLoopStep::end;
        co_return step;
    }

    const QString cleaned = ToolLoopRules::stripSpecialTokens(r.replyText());
    if (r.cancelRequested()) {
        // A stop keeps what was shown as the reply.
        _removeTempMessage(r);
        if (!cleaned.isEmpty()) {
            finished.text = cleaned;
            finished.reasoning = r.reasoning();
            co_await storeFinishedReply(reply, finished, s);
        }
        co_return ToolLoopStep::end;
    }
    if (!cleaned.isEmpty()) {
        _removeTempMessage(r);
        // Handles a model that writes its call as text, in the style _executeToolCall uses for the
        // chat, for example: Tool call: read_url({...}). A readable call runs like a streamed one.
        // An unreadable one is not stored as an answer; the next pass simply asks again.
        if (cleaned.startsWith(QLatin1String("Tool call:")) && !s.useMcpToolsOnly && l.toolsOffered()) {
            const std::optional<ToolLoopRules::TextToolCall> call = ToolLoopRules::parseTextToolCall(cleaned);
            if (!call) co_return ToolLoopStep::next;
            const ToolLoopStep step = co_await _executeToolCall(reply, loop, call->name, call->arguments);
            co_return step;
        }
        finished.text = cleaned;
        finished.reasoning = r.reasoning();
        co_await storeFinishedReply(reply, finished, s);
        co_return ToolLoopStep::end;
    }

    // An empty reply.
    _removeTempMessage(r);
    const QString chunksNote =
        QStringLiteral("(iteration %1, chunks: %2)").arg(iteration).arg(its.chunkKinds.join(QStringLiteral(", ")));
    // Thinking that filled the output limit gets one more try with less effort.
    const auto retryWithLowerEffort = [&] {
        const bool thought = r.reasoning() && !r.reasoning()->trimmed().isEmpty();
        const std::optional<AppSettings> lower =
            _lowThinkingRetrySettings(l.lowEffortRetried, true, thought, l.settings, finished.usage.value_or(json()));
        if (!lower) return false;
        l.settings = *lower;
        l.lowEffortRetried = true;
        return true;
    };
    if (its.mcpToolCallSeen && retryWithLowerEffort()) co_return ToolLoopStep::next;
    if (its.mcpToolCallSeen) {
        // LM Studio ran its tools but wrote no answer: keep the thinking, say why.
        qWarning().noquote() << QStringLiteral(
            "⚠️ MCP tools completed but no final answer. Model may need more output tokens.");
        if (l.showReasoning && r.reasoning() && !r.reasoning()->trimmed().isEmpty()) {
            finished.reasoning = r.reasoning();
            co_await storeFinishedReply(reply, finished, s);
            if (alive.expired()) co_return ToolLoopStep::end;
        }
        // The notice can still be up from an earlier lower-effort retry; it is taken down so that
        // it does not stand beside the error.
        _thinkingBudgetNotice = false;
        _error = QString::fromUtf8(kToolLoopOutOfTokensText);
        _errorDetail.reset();
        co_return ToolLoopStep::end;
    }
    // Recovery after a tool ran takes one step per pass: less effort, then no tools, then tool
    // messages rewritten as plain context, and finally the error. If each step applies and passes
    // 2 to 5 all come back empty, they go through the four in that order, provided maxIterations
    // allows it. Each step changes loop state that keeps it from being taken twice.
    if (iteration >= 2 && l.anyToolRan) {
        if (retryWithLowerEffort()) co_return ToolLoopStep::next;
        if (l.toolsOffered()) {
            qInfo().noquote() << QStringLiteral(
                "🔄 Model returned empty after tool call — retrying without tools (staying on V0)");
            l.offeredTools = json();
            l.forceV0 = true;
            co_return ToolLoopStep::next;
        }
        // forceV0 is set when the tools were withdrawn, either just above or after a soft failure
        // in _executeToolCall. In the second case the offer is already empty, so the first empty
        // reply that gets no lower-effort retry comes straight here. Clearing forceV0 and setting
        // plainContextRewritten makes this a single step.
        if (l.forceV0 && !l.plainContextRewritten) {
            qInfo().noquote() << QStringLiteral("🔄 Model still empty — rewriting tool messages as plain context");
            l.requestMessages = ToolLoopRules::plainContextRewrite(l.requestMessages);
            l.forceV0 = false;
            l.plainContextRewritten = true;
            l.v1AfterRewrite = true;
            co_return ToolLoopStep::next;
        }
        qWarning().noquote() << QStringLiteral(
            "⚠️ Empty assistant payload after tool flow — asking for a higher max token limit");
        _thinkingBudgetNotice = false;
        _error = QString::fromUtf8(kToolLoopOutOfTokensText);
        _errorDetail.reset();
        co_return ToolLoopStep::end;
    }
    if (LMStudioService::isIngestOnlyStream(its.chunkKinds)) {
        // The server closed the stream while still reading the prompt, with no word why.
        qWarning().noquote()
            << QStringLiteral("🛑 V1 stream closed during prompt ingest with no LM Studio error body (chunks: ") +
                   its.chunkKinds.join(QStringLiteral(", ")) + QLatin1Char(')');
        // The silent close is put into the form of an error chunk, so it takes the same reporting
        // path as an error sent by the server.
        const ChatStreamChunk closed = LMStudioService::streamClosedAfterChatStartChunk(_loadedContextTokens(s));
        co_await _toolLoopStreamFailure(reply, closed, s);
        if (alive.expired()) co_return ToolLoopStep::end;
        notifyListeners();
        co_return ToolLoopStep::end;
    }
    if (retryWithLowerEffort()) co_return ToolLoopStep::next;
    // The plugin error is examined if there is one, otherwise the general MCP message. A plugin
    // that LM Studio does not recognise would be just as unknown a moment later, so this case
    // skips the automatic retry.
    const bool pluginMissing =
        its.mcpErrorSeen &&
        LmsMcpError::isUnrecognizedPlugin(json(its.mcpPluginError.value_or(its.mcpErrorMessage).toStdString()));
    if (l.emptyRetried || pluginMissing) {
        qWarning().noquote() << QStringLiteral("🛑 Model returned empty response with no tool calls ") + chunksNote;
        // An error that is already set is left alone in both branches.
        if (!_error && its.mcpErrorSeen) {
            // LM Studio's own words about the MCP server that failed.
            _error = its.mcpErrorMessage.isEmpty()
                         ? QStringLiteral("Pro Search is temporarily unavailable. Please try again in a moment.")
                         : its.mcpErrorMessage;
            _errorDetail = its.mcpPluginError;
        } else if (!_error) {
            _thinkingBudgetNotice = false;
            // Only say tools ran when one did.
            _error = QString::fromUtf8(l.anyToolRan ? kToolLoopOutOfTokensText : kToolLoopEmptyReplyText);
        }
        co_return ToolLoopStep::end;
    }
    qInfo().noquote() << QStringLiteral("🔄 Empty response — auto-retrying once ") + chunksNote;
    _setStreamingStatus(QStringLiteral("Reply dropped — trying again…"));
    notifyListeners();
    // The text can be non-empty here when it held nothing but special tokens, which
    // stripSpecialTokens removed. Only a reply with no text at all waits 800 ms before the next
    // try.
    if (r.replyText().isEmpty()) co_await QCoro::sleepFor(std::chrono::milliseconds(800));
    if (alive.expired() || r.cancelRequested()) co_return ToolLoopStep::end;
    // Kept in the loop, so there is one such retry per send and not one per pass.
    l.emptyRetried = true;
    co_return ToolLoopStep::next;
}

// Runs one tool call and records it both in the chat and in the next request. Mistakes by the
// model, such as an unknown name or unreadable arguments, are not raised as errors: they become
// the result text, so the model can read them and correct itself. It returns end at the third call
// of the same tool or after a hard failure, otherwise next.
QCoro::Task<ChatProvider::ToolLoopStep> ChatProvider::_executeToolCall(ReplyPtr reply, std::shared_ptr<ToolLoop> loop,
                                                                       QString name, QString argumentsText)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    ToolLoop &l = *loop;
    // Counted per name over the whole send, whatever the arguments are and whether or not the call
    // succeeds. Two web_search calls and two read_url calls all go ahead, but a third web_search
    // is not run and ends the send with a note.
    const int count = ++l.toolCallCounts[name];
    if (count >= 3) {
        qWarning().noquote()
            << QStringLiteral("🛑 Tool %1 called %2 times, forcing final answer").arg(name).arg(count);
        co_await _storeToolLoopRecord(reply, QStringLiteral("assistant"),
                                      QStringLiteral("Note: The model called the %1 tool %2 times. Please try "
                                                     "rephrasing your question or use a different model.")
                                          .arg(name)
                                          .arg(count));
        co_return ToolLoopStep::end;
    }
    _setStreamingStatus(QStringLiteral("🔧 Calling tool: %1 (attempt %2)").arg(name).arg(count));
    notifyListeners();

    const ToolLoopRules::ParsedArguments args = ToolLoopRules::parseToolArguments(argumentsText);
    QString result;
    bool ran = false;
    if (!ToolLoopRules::toolNames(l.offeredTools).contains(name)) {
        // Only what this request offered runs; a made-up or withdrawn name is the model's error.
        result = QStringLiteral("Error: Unknown tool \"%1\"").arg(name);
    } else if (args.error) {
        qWarning().noquote()
            << QStringLiteral("Failed to parse tool arguments \"%1\": %2").arg(argumentsText, *args.error);
        result = QStringLiteral("Error: Invalid arguments for %1: %2.").arg(name, *args.error);
    } else {
        const auto ref = l.mcpToolRefs.constFind(name);
        if (ref != l.mcpToolRefs.constEnd()) {
            _setStreamingStatus(QStringLiteral("🔌 MCP %1: %2...").arg(ref->server.label, name));
        } else if (name == QLatin1String("web_search") && l.hostedSearchActive) {
            const json parsed = JsonInput::parse<json>(args.objectText.toStdString());
            _setStreamingStatus(QStringLiteral("⚡ Pro Search: \"%1\"")
                                    .arg(QString::fromStdString(parsed.value("query", std::string()))));
        } else {
            _setStreamingStatus(QStringLiteral("⚙️ Executing %1...").arg(name));
        }
        notifyListeners();
        // Designated initialisers must follow the order in which ToolService::Context declares its
        // fields, so a new one has to go in at its declared place. The context is used only by the
        // ToolService branch; MCP calls do not receive it.
        ToolService::Context context{.searchResultsCount = l.settings.searchResultsCount,
                                     .searxngUrl = l.settings.searxngUrl,
                                     .preferSearxng = l.settings.preferSearxng,
                                     .trustedOrigins = l.trustedOrigins,
                                     .codeSandboxUrl = ToolLoopRules::codeSandboxUrl(l.settings),
                                     .memoryPersonaId = _toolMemoryPersonaId(l.settings),
                                     .memoryScope = _toolMemoryScope(l.settings),
                                     .onMemoryEvent = _recordToolMemoryWrite()};
        const json arguments = JsonInput::parse<json>(args.objectText.toStdString());
        if (ref != l.mcpToolRefs.constEnd()) {
            // A failed MCP call becomes a result the model can read. Left uncaught, the exception
            // would leave this method before the call and its result were recorded.
            try {
                result = co_await McpHttpClient::instance().callTool(arguments, *ref);
            } catch (const std::exception &e) {
                const QString why = QString::fromUtf8(e.what());
                qWarning().noquote() << QStringLiteral("❌ Tool execution failed, stopping retries: ") + why;
                result = QStringLiteral("Could not complete %1: %2. Answer with any information already available "
                                        "from earlier tool results.")
                             .arg(name, why);
            }
        } else {
            result = co_await ToolService::executeTool(name, arguments, context);
        }
        if (alive.expired()) co_return ToolLoopStep::end;
        // Also reached when an MCP call threw, so ran means that a call was attempted, not that it
        // succeeded. Unknown names and invalid arguments leave it false.
        ran = true;
        AnalyticsService::instance().recordToolUse(name);
    }
    l.anyToolRan = l.anyToolRan || ran;

    bool stop = false;
    // A hard failure ends the send, but only after the call and its result are recorded below. A
    // soft one withdraws the tools instead, so the model has to answer from what it already has,
    // and the loop goes on.
    if (ToolLoopRules::isHardToolFailure(name, result)) {
        qWarning().noquote() << QStringLiteral("❌ Tool returned hard error, will stop after this attempt");
        stop = true;
        l.failureSummary = ToolLoopRules::summarizeToolFailure(name, result);
        l.failureDetail = result;
    } else if (ToolLoopRules::isSoftToolFailure(name, result)) {
        qWarning().noquote()
            << QStringLiteral("⚠️ Soft tool failure for %1 — continuing so the model can answer").arg(name);
        if (l.toolsOffered()) {
            l.offeredTools = json();
            l.forceV0 = true;
        }
    }

    // The call and its result: stored in the chat and appended to the request.
    const QString callId = co_await _storeToolLoopRecord(
        reply, QStringLiteral("assistant"), QStringLiteral("Tool call: %1(%2)").arg(name, args.objectText));
    if (alive.expired()) co_return ToolLoopStep::end;
    co_await _storeToolLoopRecord(reply, QStringLiteral("tool"), result);
    if (alive.expired()) co_return ToolLoopStep::end;
    // The two messages belong together: the result names its call through the same id, and it must
    // come directly after the assistant message that made the call. In this format arguments is a
    // string holding JSON, not a nested object.
    l.requestMessages.push_back(json{
        {"role", "assistant"},
        {"tool_calls",
         json::array(
             {json{{"id", callId.toStdString()},
                   {"type", "function"},
                   {"function", {{"name", name.toStdString()}, {"arguments", args.objectText.toStdString()}}}}})}});
    l.requestMessages.push_back(json{{"role", "tool"},
                                     {"tool_call_id", callId.toStdString()},
                                     {"name", name.toStdString()},
                                     {"content", result.toStdString()}});
    // Read by _sendMessageWithTools, which stores its closing note only if this time is recent
    // when the pass limit is reached.
    l.lastToolResultAt = now();
    notifyListeners();
    if (stop) {
        qWarning().noquote() << QStringLiteral("🛑 Stopping tool loop due to error");
        // Returning end alone would finish without a word. This flag makes _sendMessageWithTools
        // show failureSummary and failureDetail as the error.
        l.stopAfterIteration = true;
        co_return ToolLoopStep::end;
    }
    co_return ToolLoopStep::next;
}

// Writes one message to the conversation the reply belongs to, which need not be the one on
// screen, and returns its new id. The id is made before the write, so the caller gets it even if
// the provider is gone by then.
QCoro::Task<QString> ChatProvider::_storeToolLoopRecord(ReplyPtr reply, QString role, QString content)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const ChatMessage message{.id = newConversationId(), .content = content, .role = role, .timestamp = now()};
    co_await storeInsertMessage(message, reply->conversationId());
    if (alive.expired()) co_return message.id;
    // Tested after the write, because the user may have opened another conversation in the
    // meantime. The message is then only stored, not shown.
    if (_isReplyOpen(*reply)) {
        // The live reply stays last, below the traces LM Studio's own tool calls leave mid-stream.
        const bool liveLast = !_currentMessages.isEmpty() && _currentMessages.last().id == reply->tempMessageId();
        // With five messages and the live reply last, the new one goes in at index 4 and the live
        // reply moves to 5. Without a live reply at the end it is appended at index 5.
        _currentMessages.insert(liveLast ? _currentMessages.size() - 1 : _currentMessages.size(), message);
    }
    notifyListeners();
    co_return message.id;
}
