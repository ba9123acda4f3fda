// The client-side tool loop: the request with the offered tools, one streamed
// reply per iteration, recovery from empty replies, and the final reply.
#include "providers/chat/reply/ToolLoop.h"

#include "l10n/AppLocalizations.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/FinishedReply.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/ToolLoopRules.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ServerRouteOwner.h"
#include "providers/chat/reply/StreamedReplyRoute.h"
#include "services/analytics/AnalyticsService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/memory/MemoryService.h"
#include "services/ollama/OllamaService.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/CompletionSettings.h"
#include "tools/McpHttpClient.h"
#include "tools/ToolService.h"
#include "utils/ContextFit.h"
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

// Drives a chat reply in which the model may call tools. run() decides what to offer, hands the
// turn to a plain streaming route if tools cannot be used, and otherwise builds the request and
// calls runIteration until a step ends the loop or the iteration limit is reached. Each iteration
// streams one reply and sorts it into a tool call, a finished answer, a stop or an empty reply.
// The two share m_state, so a recovery works by changing that state and asking for another step.
// Every suspension may outlive the owner, so the life token is checked before members are touched
// again.
const char *const kToolLoopOutOfTokensText = "MCP tools ran successfully but the model ran out of output tokens "
                                             "before writing a response. Try increasing max tokens in settings.";
const char *const kToolLoopEmptyReplyText =
    "The model returned an empty reply. Try again, or raise max tokens in settings.";

// Without images the content is a plain string. With images it becomes an array, the text part
// first and then one part per image, so two images give three parts.
json toolLoopUserMessage(const QString &text, const std::optional<QStringList> &images)
{
    if (!images || images->isEmpty()) return json{{"role", "user"}, {"content", text.toStdString()}};
    json parts = json::array({json{{"type", "text"}, {"text", text.toStdString()}}});
    for (const QString &url : *images)
        parts.push_back(json{{"type", "image_url"}, {"image_url", {{"url", url.toStdString()}}}});
    return json{{"role", "user"}, {"content", parts}};
}

json withoutToolsNamed(const json &tools, std::initializer_list<const char *> names)
{
    json out = json::array();
    for (const json &t : tools) {
        // toolNames works on a list, so each tool is wrapped in an array of one to read its name.
        // A tool that yields no name is kept.
        const QStringList one = ToolLoopRules::toolNames(json::array({t}));
        bool drop = false;
        for (const char *n : names)
            drop = drop || (!one.isEmpty() && one.first() == QLatin1String(n));
        if (!drop) out.push_back(t);
    }
    return out;
}

} // namespace

QCoro::Task<> ToolLoop::run()
{
    // The token and the session are held in the coroutine's own frame. After a co_await the owner
    // may be gone, and these locals can still be read when m_owner and m_state cannot.
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    const QString content = m_pipeline.content;
    const AppSettings settings = m_pipeline.effective;
    std::optional<QStringList> images = m_pipeline.images;
    const std::optional<QString> memoryContext = m_pipeline.memoryContext;
    State *const loop = &m_state;
    loop->cloud = m_owner.routedCloudProvider(settings);
    loop->isCloud = loop->cloud.has_value() || ProviderKinds::isCloudProviderKind(settings.providerKind());
    const bool homeHost = settings.providerKind() == ProviderKind::parvelDesktop;
    const bool cloudOrHome = loop->isCloud || homeHost;
    const bool toolsOn = settings.enableToolUse && m_owner.modelSupportsTools(settings);
    // Hosted search and the local SearXNG search exclude each other: localWebSearch below needs
    // this to be false.
    loop->hostedSearchActive = toolsOn && ToolLoopRules::hostedSearchExempt(settings);
    const bool localWebSearch = toolsOn && !loop->hostedSearchActive && settings.enableWebSearch &&
                                settings.searxngUrl && !settings.searxngUrl->isEmpty() && !settings.useMcpToolsOnly;
    // Integrations count only for a host that is neither a cloud nor the home host, and only while
    // local web search is off. One configured server of either kind is enough.
    const bool mcpIntegrations = toolsOn && !cloudOrHome && !localWebSearch &&
                                 (!settings.activeMcpServers().isEmpty() || !settings.activeIntegratedMcps().isEmpty());
    // The routed cloud provider decides the API type. The type derived from the active provider
    // kind is used only if no provider was routed.
    const std::optional<CloudApiType> apiType = loop->cloud
                                                    ? std::optional<CloudApiType>(loop->cloud->type)
                                                    : CloudApiTypes::forProviderKind(settings.activeProviderKind);
    loop->isOllama = apiType == CloudApiType::ollama || settings.providerKind() == ProviderKind::ollama;
    const bool hostedSearchUsesMcp = loop->hostedSearchActive && !cloudOrHome;

    // This branch leaves offeredTools null, which toolsOffered() reads as no tools. Ollama passes
    // even in MCP-only mode, because its MCP tools are collected further down and then replace the
    // app's own.
    if (!toolsOn || (settings.useMcpToolsOnly && !loop->isOllama)) {
        qInfo().noquote() << (settings.enableToolUse
                                  ? QStringLiteral("🔧 Tools disabled — selected model does not support tool calling")
                                  : QStringLiteral("🔧 Tools disabled — Tool Use is off"));
    } else {
        // run_code goes to the user's own sandbox, which the app calls itself.
        // web_search only where a search can run (a SearXNG address or the cloud's search).
        loop->offeredTools = ToolService::getAvailableTools(!ToolLoopRules::codeSandboxUrl(settings).isEmpty(),
                                                            !hostedSearchUsesMcp && settings.enableWebSearch &&
                                                                ToolService::webSearchHasSource(settings.searxngUrl));
        if (hostedSearchUsesMcp) {
            // These names are taken out so that the model does not see the app's versions beside
            // the hosted search. Later, executeToolCall checks names against this reduced list.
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
        // The same check follows the other suspensions of the loop. Without it, the next use of
        // the owner or of m_state could reach a destroyed object.
        if (alive.expired()) co_return;
        // A server that cannot be listed is left out; the reply's status line
        // says so, so the user learns why its tools are missing.
        if (!catalog.failures.isEmpty()) {
            QStringList labels;
            for (const auto &failure : catalog.failures)
                labels.append(failure.first);
            // An unreachable server does not stop the reply. The tools of the servers that did
            // answer are still added below.
            m_owner.setReplyStatus(
                AppLocalizations::instance().format(QStringLiteral("mcpServersUnreachableNotice"),
                                                    {{QStringLiteral("servers"), labels.join(QStringLiteral(", "))}}));
            m_owner.notifyAll();
        }
        if (catalog.isNotEmpty()) {
            // executeToolCall looks names up in these references to tell an MCP tool from one of
            // the app's own, so they must belong to the same catalog as the tools added here.
            loop->mcpToolRefs = catalog.refs;
            if (settings.useMcpToolsOnly) loop->offeredTools = json::array();
            for (const json &tool : catalog.tools)
                loop->offeredTools.push_back(tool);
            qInfo().noquote() << QStringLiteral("🔌 Ollama client MCP: added %1 tool(s)").arg(catalog.tools.size());
        }
    }
    // This can also be true for the home host, which is why the conditions below exclude homeHost
    // separately.
    const bool lmStudio = !loop->isCloud && ProviderKinds::usesLmStudioHttp(settings.providerKind());
    loop->lmStudio = lmStudio;
    loop->isHomeHost = homeHost;
    loop->mcpIntegrations = mcpIntegrations;
    loop->localWebSearch = localWebSearch;
    // LM Studio runs the user's MCP integrations itself on its own chat API,
    // with or without tools of the app beside them.
    if (lmStudio && !homeHost && toolsOn) {
        ServerRouteOwner &owner = m_owner;
        // The callback captures the owner and not the loop, and it stays alive in this frame while
        // hostedToolIntegrations is awaited.
        const std::function<void(QString)> onStatus = [&owner](QString notice) {
            owner.setReplyStatus(notice);
            owner.notifyAll();
        };
        loop->ephemeralIntegrations =
            co_await m_owner.hostedToolIntegrations(cloudOrHome, loop->hostedSearchActive, onStatus, settings);
        if (alive.expired()) co_return;
    }
    // ephemeralIntegrations is null when there are none, so is_array() tells whether hosted
    // integrations were returned.
    const bool serverRunsTools = lmStudio && !homeHost && (mcpIntegrations || loop->ephemeralIntegrations.is_array());
    // The plain route is taken when neither the app nor the server has tools to run, or when the
    // host is neither a cloud nor LM Studio. With Tool Use off on a cloud, for example,
    // offeredTools is null and serverRunsTools is false, so the first half holds. Nothing of the
    // request has been built yet at this point.
    if ((!loop->toolsOffered() && !serverRunsTools) || (!loop->isCloud && !lmStudio)) {
        const std::unique_ptr<StreamedReplyRoute> route = StreamedReplyRoute::forPipeline(m_owner, m_pipeline);
        co_await route->run();
        co_return;
    }
    qInfo().noquote() << QStringLiteral("🔧 Sending tools: ") +
                             ToolLoopRules::toolNames(loop->offeredTools).join(QStringLiteral(", "));

    ReplySession &r = *reply;
    loop->content = content;
    // The state gets its own copy because a recovery may replace it with settings of lower
    // thinking effort. The local settings keep the values the turn started with.
    loop->settings = settings;
    loop->memoryContext = memoryContext;
    loop->showReasoning = m_owner.showsReasoning(settings);
    loop->maxIterations = ToolLoopRules::maxIterations(settings);
    // Page reading may reach the user's own servers even on private addresses.
    for (const std::optional<QString> &own : {std::optional<QString>(settings.serverUrl), settings.searxngUrl,
                                              loop->cloud ? loop->cloud->baseUrl : std::nullopt}) {
        // Null and empty addresses are skipped, such as the cloud's base address when no cloud
        // provider was routed. executeToolCall passes the list on to the tools.
        if (own && !own->isEmpty()) loop->trustedOrigins.append(QUrl(*own));
    }
    for (const McpServerConfig &mcp : settings.activeMcpServers())
        loop->trustedOrigins.append(QUrl(mcp.url));
    r.showReasoning = loop->showReasoning;

    // From here on images holds the fitted list, and that list is what the turn's message carries.
    images = co_await m_owner.fitImagesToBatch(settings, images);
    if (alive.expired()) co_return;
    const bool omitLoadParams = m_owner.omitsLoadParams(settings);
    if (!loop->isCloud) m_owner.beginModelLoadNotice(settings, omitLoadParams);
    // A status that is already set, such as the notice about unreachable servers, is kept here
    // until runIteration sets its own.
    if (!m_owner.replyStatus()) m_owner.setReplyStatus(QStringLiteral("Sending request..."));

    // The request: system message with the date, the fitted history, the turn.
    const QString date = ToolLoopRules::dateLine();
    const QString system = settings.effectiveSystemPrompt();
    // The date is part of every request. An empty system prompt gives the date alone, otherwise
    // the prompt, a blank line and the date.
    const QString systemText = ImageGenInstructions::applyImageGenInstructionToSystem(
        system.isEmpty() ? date : system + QStringLiteral("\n\n") + date, settings.imageGenEnabled);
    loop->requestMessages.push_back(json{{"role", "system"}, {"content", systemText.toStdString()}});
    // The estimated tokens of the new message are passed along, so the history can be fitted with
    // the turn's own size in mind. The order must stay system, history, turn.
    for (const ChatMessage &m :
         m_owner.packedHistory(m_owner.priorMessagesForPacking(), settings, ContextFit::estimateTokens(content))) {
        // Messages of other roles are left out, so stored tool results of earlier turns are not
        // sent again as tool messages.
        if (m.role == QLatin1String("user")) {
            loop->requestMessages.push_back(toolLoopUserMessage(m.content, m.imageUrls));
        } else if (m.role == QLatin1String("assistant")) {
            loop->requestMessages.push_back(
                json{{"role", "assistant"}, {"content", ResponseParser::answerOnly(m.content).toStdString()}});
        }
    }
    // The image reminder goes on the current turn only, while older user messages are sent with
    // their stored text.
    loop->requestMessages.push_back(toolLoopUserMessage(
        ImageGenInstructions::appendImageGenTurnReminder(content, settings.imageGenEnabled), images));
    m_owner.startPartialSaves(r);
    m_owner.notifyAll();

    bool ended = false;
    int iteration = 1;
    // Each Step::next uses up one iteration, whether it follows a tool call or a recovery from an
    // empty reply. With a limit of 10, ten such steps leave ended false and lead to the limit
    // error below.
    for (; iteration <= loop->maxIterations && !ended; ++iteration) {
        qInfo().noquote() << QStringLiteral("🔄 Tool loop iteration %1 of %2").arg(iteration).arg(loop->maxIterations);
        const Step step = co_await runIteration(iteration);
        if (alive.expired()) co_return;
        // executeToolCall sets stopAfterIteration on a hard failure, and that ends the loop
        // whatever step came back.
        ended = step == Step::end || loop->stopAfterIteration;
    }

    // End of the send.
    if (!ended && !loop->stopAfterIteration) {
        m_owner.setReplyError(QStringLiteral("Maximum tool calling iterations reached"));
        // The note is stored only while the last tool result is less than 30 seconds old. A result
        // 12000 ms old qualifies, one of exactly 30000 ms does not, and without any result there
        // is no note.
        if (loop->lastToolResultAt &&
            m_owner.pipelineNow().millisecondsSinceEpoch() - loop->lastToolResultAt->millisecondsSinceEpoch() < 30000) {
            co_await m_owner.storeToolRecord(reply, QStringLiteral("assistant"),
                                             QStringLiteral("I gathered some information but reached the tool calling "
                                                            "limit. Please try rephrasing your question."));
            if (alive.expired()) co_return;
        }
    }
    // An error that is already set wins. Otherwise the summary that executeToolCall left is shown,
    // with the raw tool result as its detail.
    if (loop->stopAfterIteration && !m_owner.replyError()) {
        m_owner.setReplyError(loop->failureSummary.value_or(
            QStringLiteral("A tool failed, so the search was stopped. Check Settings → Tools → Web Search.")));
        m_owner.setReplyErrorDetail(loop->failureDetail);
    }
    // Every normal end of the loop passes through here and clears the status and the session's
    // timings. The error stays set, since it is what the user should see afterwards.
    m_owner.endModelLoadNotice();
    m_owner.setReplyStatus(std::nullopt);
    r.progress.reset();
    r.streamStartAt.reset();
    r.thinkingEndAt.reset();
    m_owner.notifyAll();
}

// Sends one request, with up to four attempts, and decides what follows from it. The result is
// tested in a fixed order: refused tools, a tool call, a stop, text, and last the empty reply.
// Step::next means that run() should send again with m_state as it now stands, and Step::end means
// that the send is over.
QCoro::Task<ToolLoop::Step> ToolLoop::runIteration(int iteration)
{
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    ReplySession &r = *reply;
    State &l = m_state;
    // This is a reference into the state, so it shows the new values once a recovery has assigned
    // l.settings.
    const AppSettings &s = l.settings;

    // A fresh temporary reply for this iteration, last in the list.
    m_owner.removeLiveRow(r);
    // The iteration number is added so that two iterations within the same millisecond get
    // different ids: at 5000 ms, iterations 1 and 2 give temp_5001 and temp_5002.
    r.setTempMessageId(QStringLiteral("temp_%1").arg(m_owner.pipelineNow().millisecondsSinceEpoch() + iteration));
    m_owner.appendLiveRow(r);
    // Text and reasoning start empty, or the output of the iteration before would run into this
    // one and an empty reply would not be recognised.
    r.setReplyText(QString());
    r.setReasoning(std::nullopt);
    r.inReasoningMode = false;
    r.resetRepetitionGuard();
    m_owner.setReplyStatus(QStringLiteral("Sending request..."));
    m_owner.notifyAll();

    FinishedReply finished;
    finished.showReasoning = l.showReasoning;
    finished.requestStartAt = m_owner.pipelineNow();
    finished.model = s.selectedModel;
    std::optional<std::pair<QString, QString>> toolCall;
    bool retryWithoutTools = false;
    bool endCall = false;
    std::exception_ptr streamError;
    // Created once per iteration, outside the attempts loop, so that openStream, serverEvent and
    // errorChunk work on the same record at each attempt. The next iteration starts with a fresh
    // one.
    Attempt iterationState;
    Attempt &its = iterationState;
    // Attempts 0 to 3 make at most four requests. Only an error chunk answered with retryAttempt
    // leads to another one.
    for (int attempt = 0; attempt <= 3; ++attempt) {
        bool retryAttempt = false;
        openStream(its);
        try {
            // The iterator lives inside the try block, so it is gone before the stream it belongs
            // to is reset below.
            auto it = co_await its.stream->begin();
            while (it != its.stream->end()) {
                if (alive.expired()) co_return Step::end;
                if (r.cancelRequested()) {
                    qInfo().noquote() << QStringLiteral("🛑 Tool generation cancelled by user");
                    break;
                }
                // A copy, so the chunk stays usable for this whole pass, across the suspensions in
                // it.
                const ChatStreamChunk chunk = *it;
                const json &values = chunk.values();
                // The kinds are used after the stream, to recognise one that closed while reading
                // the prompt and to describe an empty reply in the log.
                its.chunkKinds.append(ToolLoopRules::chunkKind(values));
                if (chunk.isError()) {
                    const ErrorAction action = co_await errorChunk(its, chunk);
                    if (alive.expired()) co_return Step::end;
                    if (action == ErrorAction::continueStream) {
                        // The continue skips the advance at the bottom of the loop, so the stream
                        // must move on here, or the same error chunk would be handled again
                        // without end.
                        co_await ++it;
                        continue;
                    }
                    // At most one of these three flags becomes true. Each leaves the stream and is
                    // acted on further down, while fail goes on to report the error and throw.
                    retryAttempt = action == ErrorAction::retryAttempt;
                    retryWithoutTools = action == ErrorAction::retryWithoutTools;
                    endCall = action == ErrorAction::endCall;
                    if (action != ErrorAction::fail) break;
                    co_await m_owner.reportStreamFailure(reply, chunk, s);
                    if (alive.expired()) co_return Step::end;
                    m_owner.removeLiveRow(r);
                    // Raised with the texts set, so text that streamed before it is kept.
                    ReplyStreamHelpers::throwChunkError(chunk);
                }
                // Set for changes of status or mode, which listeners are told about at once. Plain
                // text only marks the display dirty and does not cause a notification for each
                // piece.
                bool changedHot = false;
                if (chunk.has("reasoning") && l.showReasoning) {
                    if (!r.inReasoningMode) {
                        r.inReasoningMode = true;
                        // Set once and cleared only at the end of run(), so the start time covers
                        // all iterations of the send.
                        if (!r.streamStartAt) r.streamStartAt = m_owner.pipelineNow();
                        r.setStatus(QStringLiteral("Thinking..."));
                        changedHot = true;
                    }
                    r.appendReasoning(chunk.text("reasoning"));
                    r.markDisplayDirty();
                }
                // Content that comes with a type belongs to a server event and is left to
                // serverEvent below.
                if (chunk.has("content") && !chunk.has("type")) {
                    const QString piece = chunk.text("content");
                    r.inReasoningMode = false;
                    if (!piece.isEmpty()) {
                        // An empty piece ends reasoning mode but does not count as the first text,
                        // so firstDeltaAt marks the first real output.
                        if (!finished.firstDeltaAt) {
                            finished.firstDeltaAt = m_owner.pipelineNow();
                            r.setStatus(QStringLiteral("Writing response..."));
                            changedHot = true;
                        }
                        // Thinking ends at the first visible text after some reasoning, and later
                        // pieces do not move the time.
                        if (r.reasoning() && !r.reasoning()->isEmpty() && !r.thinkingEndAt)
                            r.thinkingEndAt = m_owner.pipelineNow();
                        ++finished.deltasWithText;
                        r.appendReply(piece);
                        r.markDisplayDirty();
                        // This leaves the stream without asking for another attempt, so the text
                        // so far goes on as the reply.
                        if (m_owner.stopIfRepetitionLoop(r)) break;
                    }
                }
                // The first token usage wins, and later ones in the same iteration are ignored.
                if (chunk.has("usage") && chunk.usageIsTokenUsage() && !finished.usage) {
                    finished.usage = values.at("usage");
                    finished.usageIsTokenUsage = true;
                }
                // In MCP-only mode the app runs no calls itself, except with Ollama, whose MCP
                // tools it has to call. A call without arguments is treated as having an empty
                // object.
                if (chunk.has("tool_call") && (!s.useMcpToolsOnly || l.isOllama)) {
                    // One call per iteration: the stream is closed after it.
                    toolCall = std::make_pair(chunk.text("tool_call"),
                                              chunk.has("arguments") ? chunk.text("arguments") : QStringLiteral("{}"));
                    break;
                }

                if (chunk.has("type") && !chunk.has("tool_call")) {
                    const bool eventChanged = co_await serverEvent(its, chunk);
                    if (alive.expired()) co_return Step::end;
                    changedHot = changedHot || eventChanged;
                }
                if (changedHot) m_owner.notifyStreaming();
                // A sleep of zero hands control back to the event loop, so a fast stream does not
                // hold up the interface.
                if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_await ++it;
            }
        } catch (...) {
            // The exception is only kept here. The stream is closed and the life token checked
            // before it is thrown on, and neither this method nor run() catches it after that.
            streamError = std::current_exception();
        }
        its.stream.reset(); // leaving the stream early aborts its request
        if (alive.expired()) co_return Step::end;
        // A stop closes the connection; the failure that follows is our own doing.
        if (streamError && !r.cancelRequested()) std::rethrow_exception(streamError);
        if (!retryAttempt) break;
        // The fourth attempt also asked for a retry. With a text set by the error handling, that
        // error ends the send. Without one, whatever arrived is judged like any other reply.
        if (attempt == 3) {
            if (!its.retryExhaustedText) break;
            m_owner.removeLiveRow(r);
            m_owner.setReplyStatus(std::nullopt);
            m_owner.setReplyError(its.retryExhaustedText);
            m_owner.setReplyErrorDetail(std::nullopt);
            m_owner.notifyAll();
            co_return Step::end;
        }
        m_owner.removeLiveRow(r);
        m_owner.appendLiveRow(r);
    }
    if (endCall) {
        m_owner.removeLiveRow(r);
        co_return Step::end;
    }
    // A pending refresh is dropped and the row brought up to date directly, so the last pieces of
    // text are shown before the reply is judged.
    r.cancelDisplayRefresh();
    m_owner.refreshLiveRow(r, l.showReasoning);
    finished.responseId = its.chatEndResponseId;
    // Usage from LM Studio's end-of-chat event replaces usage collected from the stream. The flag
    // goes back to false because it is not in the token usage form.
    if (its.chatEndUsage.is_object()) {
        finished.usage = its.chatEndUsage;
        finished.usageIsTokenUsage = false;
    }

    if (retryWithoutTools) {
        m_owner.removeLiveRow(r);
        qInfo().noquote() << QStringLiteral("🔄 Model rejected tools — retrying on the same provider without tools");
        m_owner.setReplyStatus(QStringLiteral("Retrying without tools..."));
        // Null means that no tools are offered. The messages are left as they are, so the next
        // iteration puts the same question without tools.
        l.offeredTools = json();
        l.toolsRetried = true;
        m_owner.notifyAll();
        co_return Step::next;
    }

    if (toolCall) {
        // A tool call shows that the model is loaded and answering, so a load notice has no
        // further use.
        if (m_owner.modelLoadNoticeShown()) m_owner.endModelLoadNotice();
        m_owner.removeLiveRow(r);
        // Text the model wrote before calling the tool stays in the chat.
        if (!r.replyText().trimmed().isEmpty()) {
            co_await m_owner.storeToolRecord(
                reply, QStringLiteral("assistant"),
                ReplyStreamHelpers::withReasoningTags(r.replyText().trimmed(), r.reasoning(), l.showReasoning));
            if (alive.expired()) co_return Step::end;
        }
        qInfo().noquote() << QStringLiteral("📥 Received tool call: ") + toolCall->first;
        const Step step = co_await executeToolCall(toolCall->first, toolCall->second);
        if (alive.expired()) co_return Step::end;
        // A stop made while the tool was running overrides the tool's step, so no further request
        // is sent.
        if (r.cancelRequested()) co_return Step::end;
        co_return step;
    }

    const QString cleaned = ToolLoopRules::stripSpecialTokens(r.replyText());
    if (r.cancelRequested()) {
        // A stop keeps what was shown as the reply.
        m_owner.removeLiveRow(r);
        // If nothing is left after the special tokens are stripped, the stop stores no reply.
        if (!cleaned.isEmpty()) {
            finished.text = cleaned;
            finished.reasoning = r.reasoning();
            co_await m_owner.storeFinishedReply(reply, finished, s);
        }
        co_return Step::end;
    }
    if (!cleaned.isEmpty()) {
        m_owner.removeLiveRow(r);
        // Some models write a call as text instead of sending one. The prefix matches the form in
        // which executeToolCall stores calls in the chat. Without offered tools, such text is
        // stored as an ordinary answer.
        if (cleaned.startsWith(QLatin1String("Tool call:")) && !s.useMcpToolsOnly && l.toolsOffered()) {
            const std::optional<ToolLoopRules::TextToolCall> call = ToolLoopRules::parseTextToolCall(cleaned);
            // A call that cannot be parsed adds nothing to the request, so the next iteration
            // sends the same messages again.
            if (!call) co_return Step::next;
            const Step step = co_await executeToolCall(call->name, call->arguments);
            co_return step;
        }
        finished.text = cleaned;
        finished.reasoning = r.reasoning();
        co_await m_owner.storeFinishedReply(reply, finished, s);
        co_return Step::end;
    }

    // An empty reply.
    m_owner.removeLiveRow(r);
    const QString chunksNote =
        QStringLiteral("(iteration %1, chunks: %2)").arg(iteration).arg(its.chunkKinds.join(QStringLiteral(", ")));
    // Thinking that filled the output limit gets one more try with less effort.
    const auto retryWithLowerEffort = [&] {
        const bool thought = r.reasoning() && !r.reasoning()->trimmed().isEmpty();
        // Null usage stands for none reported. No value back means that no retry applies.
        // Otherwise the new settings take effect for the following iterations, and a caller that
        // gets true must return Step::next.
        const std::optional<AppSettings> lower =
            m_owner.lowThinkingRetry(l.lowEffortRetried, true, thought, l.settings, finished.usage.value_or(json()));
        if (!lower) return false;
        l.settings = *lower;
        l.lowEffortRetried = true;
        return true;
    };
    // This must come before the block below, which gives up: less thinking may still leave room
    // for an answer.
    if (its.mcpToolCallSeen && retryWithLowerEffort()) co_return Step::next;
    if (its.mcpToolCallSeen) {
        // LM Studio ran its tools but wrote no answer: keep the thinking, say why.
        qWarning().noquote() << QStringLiteral(
            "⚠️ MCP tools completed but no final answer. Model may need more output tokens.");
        // The reply is stored with reasoning and no text, so the thinking does not vanish together
        // with the temporary row.
        if (l.showReasoning && r.reasoning() && !r.reasoning()->trimmed().isEmpty()) {
            finished.reasoning = r.reasoning();
            co_await m_owner.storeFinishedReply(reply, finished, s);
            if (alive.expired()) co_return Step::end;
        }
        m_owner.clearThinkingBudgetNotice();
        m_owner.setReplyError(QString::fromUtf8(kToolLoopOutOfTokensText));
        m_owner.setReplyErrorDetail(std::nullopt);
        co_return Step::end;
    }
    // Recovery after a tool has run goes in stages, one per empty reply: lower effort, then no
    // tools with forceV0, then the tool messages rewritten as plain context, then the error. After
    // a soft tool failure the tools are already gone and forceV0 is set, so the second stage is
    // skipped.
    if (iteration >= 2 && l.anyToolRan) {
        if (retryWithLowerEffort()) co_return Step::next;
        if (l.toolsOffered()) {
            qInfo().noquote() << QStringLiteral(
                "🔄 Model returned empty after tool call — retrying without tools (staying on V0)");
            l.offeredTools = json();
            l.forceV0 = true;
            co_return Step::next;
        }
        // The rewrite happens once. Clearing forceV0 and setting the flag both keep a further
        // empty reply from coming back here.
        if (l.forceV0 && !l.plainContextRewritten) {
            qInfo().noquote() << QStringLiteral("🔄 Model still empty — rewriting tool messages as plain context");
            l.requestMessages = ToolLoopRules::plainContextRewrite(l.requestMessages);
            l.forceV0 = false;
            l.plainContextRewritten = true;
            l.v1AfterRewrite = true;
            co_return Step::next;
        }
        qWarning().noquote() << QStringLiteral(
            "⚠️ Empty assistant payload after tool flow — asking for a higher max token limit");
        m_owner.clearThinkingBudgetNotice();
        m_owner.setReplyError(QString::fromUtf8(kToolLoopOutOfTokensText));
        m_owner.setReplyErrorDetail(std::nullopt);
        co_return Step::end;
    }
    if (LMStudioService::isIngestOnlyStream(its.chunkKinds)) {
        // The server closed the stream while still reading the prompt, with no word why.
        qWarning().noquote()
            << QStringLiteral("🛑 V1 stream closed during prompt ingest with no LM Studio error body (chunks: ") +
                   its.chunkKinds.join(QStringLiteral(", ")) + QLatin1Char(')');
        // The silent close is turned into an error chunk, so it is reported the same way as an
        // error sent by the server.
        const ChatStreamChunk closed = LMStudioService::streamClosedAfterChatStartChunk(m_owner.loadedContextTokens(s));
        co_await m_owner.reportStreamFailure(reply, closed, s);
        if (alive.expired()) co_return Step::end;
        m_owner.notifyAll();
        co_return Step::end;
    }
    if (retryWithLowerEffort()) co_return Step::next;
    // The plugin's own error is checked first and the general message only if there is none. A
    // plugin the server does not know would fail again, so this case skips the automatic retry.
    const bool pluginMissing =
        its.mcpErrorSeen &&
        LmsMcpError::isUnrecognizedPlugin(json(its.mcpPluginError.value_or(its.mcpErrorMessage).toStdString()));
    if (l.emptyRetried || pluginMissing) {
        qWarning().noquote() << QStringLiteral("🛑 Model returned empty response with no tool calls ") + chunksNote;
        // An error that is already set is kept. The server's message comes next, and the general
        // texts are used only when no MCP error was seen.
        if (!m_owner.replyError() && its.mcpErrorSeen) {
            // LM Studio's own words about the MCP server that failed.
            m_owner.setReplyError(
                its.mcpErrorMessage.isEmpty()
                    ? QStringLiteral("Pro Search is temporarily unavailable. Please try again in a moment.")
                    : its.mcpErrorMessage);
            m_owner.setReplyErrorDetail(its.mcpPluginError);
        } else if (!m_owner.replyError()) {
            m_owner.clearThinkingBudgetNotice();
            // Only say tools ran when one did.
            m_owner.setReplyError(QString::fromUtf8(l.anyToolRan ? kToolLoopOutOfTokensText : kToolLoopEmptyReplyText));
        }
        co_return Step::end;
    }
    qInfo().noquote() << QStringLiteral("🔄 Empty response — auto-retrying once ") + chunksNote;
    m_owner.setReplyStatus(QStringLiteral("Reply dropped — trying again…"));
    m_owner.notifyAll();
    // The short pause applies only if no text came at all. A reply made up of nothing but special
    // tokens is retried at once.
    if (r.replyText().isEmpty()) co_await QCoro::sleepFor(std::chrono::milliseconds(800));
    if (alive.expired() || r.cancelRequested()) co_return Step::end;
    // The flag is not cleared between iterations, so a send gets this plain retry once.
    l.emptyRetried = true;
    co_return Step::next;
}
