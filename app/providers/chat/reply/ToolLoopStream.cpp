// The tool loop's route of one attempt (cloud, Ollama, LM Studio's OpenAI
// endpoint or its own chat API), the tool calls LM Studio runs itself with
// its end-of-chat event, and the error chunks of an attempt.
#include "providers/chat/reply/ToolLoop.h"

#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/ServerToolEvents.h"
#include "providers/chat/reply/ServerRouteOwner.h"
#include "services/analytics/AnalyticsService.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "utils/ErrorText.h"
#include "utils/JsonInput.h"
#include "utils/LmsMcpError.h"
#include "utils/ModelNotFoundError.h"

#include <QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

// Ollama's chat takes images as a list beside the text and tool-call
// arguments as objects.
json toolLoopOllamaHistory(const json &messages)
{
    // Each message is copied before it is changed, so the history passed in keeps its OpenAI
    // shape. Messages with plain text content and no tool calls pass through as they are.
    json out = json::array();
    for (json m : messages) {
        if (m.contains("content") && m.at("content").is_array()) {
            std::string text;
            json images = json::array();
            // Text parts are joined with nothing between them and image URLs are collected in
            // order: the parts "Look ", an image with url u, and "here" become content "Look here"
            // with images [u].
            for (const json &part : m.at("content")) {
                if (part.value("type", std::string()) == "text") text += part.value("text", std::string());
                if (part.contains("image_url") && part.at("image_url").is_object()) {
                    images.push_back(part.at("image_url").value("url", std::string()));
                }
            }
            m["content"] = text;
            if (!images.empty()) m["images"] = images;
        }
        if (m.contains("tool_calls") && m.at("tool_calls").is_array()) {
            for (json &call : m.at("tool_calls")) {
                json &fn = call["function"];
                if (fn.contains("arguments") && fn.at("arguments").is_string()) {
                    const json parsed = JsonInput::parse<json>(fn.at("arguments").get<std::string>(), false);
                    // Arguments must end up as an object. The string {"q":"x"} becomes that
                    // object, while [1] or text that yields no object becomes {}. Arguments that
                    // already are an object are left alone.
                    fn["arguments"] = parsed.is_object() ? parsed : json::object();
                }
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Reads an optional string field of an event. A missing key, a null or a value of another type
// gives an empty QString, so callers test isEmpty() instead of handling a JSON type error.
QString toolLoopEventText(const json &values, const char *key)
{
    const auto it = values.find(key);
    return it != values.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// ---------------------------------------------------------------- route

bool ToolLoop::State::hasUserFacingTools() const
{
    // True as soon as one offered tool is outside the background list. openStream uses the answer
    // to choose V0, where the tools are sent, over the stateful V1 route, where they are not.
    if (!toolsOffered()) return false;
    QStringList background = {QStringLiteral("save_memory"), QStringLiteral("update_memory"),
                              QStringLiteral("delete_memory"), QStringLiteral("get_current_time")};
    // The two web tools count as background only while localWebSearch is off. With save_memory and
    // web_search offered, the result is false when it is off and true when it is on.
    if (!localWebSearch) background << QStringLiteral("web_search") << QStringLiteral("read_url");
    for (const QString &name : ToolLoopRules::toolNames(offeredTools)) {
        if (!background.contains(name)) return true;
    }
    return false;
}

// Picks the dialect and request options for one attempt and puts the opened stream into
// iteration.stream. The choice is made afresh on each call from m_state and the owner's server
// session, so a retry changes its route by changing those before calling again.
void ToolLoop::openStream(Attempt &iteration)
{
    ReplySession &reply = *m_pipeline.session();
    State &l = m_state;
    const AppSettings &s = l.settings;
    ReplyRequest target = ReplyRequest::fromSettings(s);
    LMStudioService &client = reply.client(target);
    // Empty when tools are not offered or the list is null, so that no tools go out with the
    // request at all.
    const std::optional<json> tools =
        l.toolsOffered() && !l.offeredTools.is_null() ? std::optional<json>(l.offeredTools) : std::nullopt;
    ReplyMessages messages{.formatted = l.requestMessages, .memoryContext = l.memoryContext};
    // The lambda holds target and messages by reference and reads them when it is called. Every
    // change to either must therefore come before open(); a field set afterwards would not reach
    // this stream. emplace also destroys a stream left from an earlier attempt.
    const auto open = [&](ReplyDialect dialect, const std::optional<json> &offered) {
        target.dialect = dialect;
        ReplyClients clients{.server = &client};
        if (dialect == ReplyDialect::ollama) clients.ollama = &m_owner.ollamaClient();
        iteration.stream.emplace(openReplyStream(target, messages, offered, clients));
    };
    const auto openV0 = [&](const QString &logLine) {
        // cloudType stays empty for a local server, because this OpenAI-compatible path serves
        // both cloud providers and LM Studio.
        target.cloudType = l.cloud ? std::optional<CloudApiType>(l.cloud->type) : std::nullopt;
        qInfo().noquote() << logLine;
        open(ReplyDialect::openAiCompatible, tools);
    };

    if (l.isCloud) {
        // The provider is looked up once and kept in the loop state, so later attempts of the same
        // loop stay with the same record.
        if (!l.cloud) l.cloud = m_owner.routedCloudProvider(s);
        const ReplyDialect dialect = ReplyDialects::forProvider(l.cloud);
        if (dialect == ReplyDialect::unconfigured) {
            // No record serves the kind: fails with the settings hint.
            open(dialect, tools);
            return;
        }
        if (dialect == ReplyDialect::ollama) {
            qInfo().noquote() << QStringLiteral("🦙 Using native Ollama /api/chat");
            // Only messages.formatted is converted. l.requestMessages stays in the OpenAI shape
            // that the other routes send.
            messages.formatted = toolLoopOllamaHistory(l.requestMessages);
            open(dialect, tools);
            return;
        }
        // l.cloud is dereferenced here, which relies on a missing record having been reported as
        // unconfigured above.
        openV0(QStringLiteral("☁️ Using cloud API (") + CloudApiTypes::displayName(l.cloud->type) +
               QLatin1Char(')'));
        return;
    }

    // LM Studio (or the home host, which speaks only the OpenAI protocol).
    const ServerRouteOwner::ServerSession session = m_owner.turnServerSession();
    const std::optional<QString> respId = session.previousResponseId;
    const QString respText = respId ? QStringLiteral("yes") : QStringLiteral("null");
    // Set before the branches because the V0 and V1 requests to a local server both need it; the
    // cloud routes have already returned.
    target.omitLoadParams = m_owner.omitsLoadParams(s);
    // Filled only by the branch for user MCP integrations. The other V1 branches leave it empty,
    // so their requests carry no tool definitions even when tools are offered.
    std::optional<json> v1Tools;
    const auto withHistoryOnServer = [&] {
        target.previousResponseId = respId;
        // Context is skipped only when the session is warm and there is an id to continue from. A
        // warm session without an id, or an id in a cold session, still gets the context with the
        // request.
        target.skipContextInjection = session.warm && respId.has_value();
    };
    // The order of these branches is the priority: per-request integrations, then user MCP
    // integrations, then the fallback after a V0 failure, then V0, then plain stateful V1. For
    // example, v1AfterRewrite wins over forceV0 when both are set. Each V1 branch excludes the
    // home host, which therefore ends in the V0 branch.
    if (l.ephemeralIntegrations.is_array() && !l.isHomeHost) {
        qInfo().noquote() << QStringLiteral("🔍 Using V1 API (Pro Search MCP + %1, respId=%2)")
                                 .arg(l.mcpIntegrations ? QStringLiteral("user MCP integrations")
                                                        : QStringLiteral("no other MCPs"),
                                      respText);
        withHistoryOnServer();
        target.extraIntegrations = l.ephemeralIntegrations;
    } else if (l.mcpIntegrations && !l.isHomeHost) {
        qInfo().noquote() << QStringLiteral("🔌 Using V1 API (MCP integrations active, respId=%1)").arg(respText);
        withHistoryOnServer();
        v1Tools = tools;
    } else if (l.v1AfterRewrite && !l.isHomeHost) {
        // withHistoryOnServer() is not called on this route, so the request is not tied to the
        // session's previous response; the rewritten messages have to carry the conversation
        // themselves.
        qInfo().noquote() << QStringLiteral("🔄 Using V1 API (fallback — V0 failed after search results)");
    } else if (l.hasUserFacingTools() || l.forceV0 || l.isHomeHost) {
        openV0(l.forceV0 ? QStringLiteral("🔧 Using V0 API (forced — retrying with tool results in messages, no tools)")
                         : QStringLiteral("🔧 Using V0 API (user-facing tools: ") +
                               ToolLoopRules::toolNames(tools.value_or(json())).join(QStringLiteral(", ")) +
                               QLatin1Char(')'));
        return;
    } else {
        qInfo().noquote() << QStringLiteral("📡 Using V1 API (stateful%1, respId=%2)")
                                 .arg(l.toolsOffered() ? QStringLiteral(", background-only tools skipped") : QString(),
                                      respText);
        // Reached with no tools or with background ones only. The latter are dropped in favour of
        // continuing the conversation held by the server.
        withHistoryOnServer();
    }
    open(ReplyDialect::lmStudioV1, v1Tools);
}

// ---------------------------------------------------------------- LM Studio's own tool calls

QCoro::Task<bool> ToolLoop::serverEvent(Attempt &it, ChatStreamChunk chunk)
{
    // The shared pointer keeps the session alive across the co_await calls below, during which the
    // pipeline could let go of it.
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    ReplySession &r = *reply;
    State *const loop = &m_state;
    const json &values = chunk.values();
    const QString type = chunk.text("type");
    const QString tool = toolLoopEventText(values, "tool");
    const json providerInfo = values.value("provider_info", json());
    const QString source = ServerToolEvents::sourceLabel(providerInfo);

    if (type == QLatin1String("tool_call.start") || type == QLatin1String("tool_call.name")) {
        const bool start = type == QLatin1String("tool_call.start");
        if (tool.isEmpty()) {
            if (start) qInfo().noquote() << QStringLiteral("🔧 MCP tool call starting (awaiting tool_call.name)...");
            r.setStatus(QStringLiteral("🔧 Calling tool..."));
        } else {
            qInfo().noquote() << (start ? QStringLiteral("🔧 MCP tool call started: %1 from %2")
                                        : QStringLiteral("🔧 MCP tool identified: %1 from %2"))
                                     .arg(tool, source);
            r.setStatus(QStringLiteral("🔧 ") + source + QStringLiteral(": ") + tool);
            // LM Studio may announce one call by both events: it is traced once.
            const QString trace = ServerToolEvents::callTrace(tool, source);
            // The last trace is remembered until the call succeeds or fails. A start and a name
            // event with the same tool and source store one record; a name event that follows a
            // start without a name stores the first.
            if (it.lastTracedCall != trace) {
                it.lastTracedCall = trace;
                co_await m_owner.storeToolRecord(reply, QStringLiteral("assistant"), trace);
            }
        }
        // Set even while the tool's name is still unknown. At chat.end this flag lets the final
        // output replace text that has already streamed.
        it.mcpToolCallSeen = true;
        m_owner.notifyAll();
        co_return true;
    }
    if (type == QLatin1String("tool_call.arguments")) {
        const json args = values.value("arguments", json());
        // Arguments that are not an object, or that have no query, leave this null, and the status
        // falls back to the tool's name.
        const json query = args.is_object() ? args.value("query", json()) : json();
        if (!query.is_null()) {
            r.setStatus(QStringLiteral("🔍 Searching: \"") + ServerToolEvents::outputText(query) + QLatin1Char('"'));
        } else {
            r.setStatus(QStringLiteral("🔧 Running ") + tool + QStringLiteral("..."));
        }
        m_owner.notifyAll();
        co_return true;
    }
    if (type == QLatin1String("tool_call.success")) {
        const json output = values.value("output", json());
        qInfo().noquote() << QStringLiteral("✅ MCP tool %1 completed: %2 chars")
                                 .arg(tool)
                                 .arg(ServerToolEvents::outputText(output).size());
        r.setStatus(QStringLiteral("✅ ") + tool + QStringLiteral(" completed"));
        AnalyticsService::instance().recordToolUse(tool);
        // Clearing the trace lets the same tool from the same source be recorded again when the
        // model calls it a second time.
        it.lastTracedCall.reset();
        co_await m_owner.storeToolRecord(reply, QStringLiteral("tool"), ServerToolEvents::resultRecord(tool, output));
        m_owner.notifyAll();
        co_return true;
    }
    if (type == QLatin1String("tool_call.failure")) {
        // The metadata type selects the wording. A missing or non-object metadata leaves both
        // fields empty and ends in the general tool error, which shows the reason or "Unknown".
        const json meta = values.value("metadata", json());
        const QString kind = meta.is_object() ? toolLoopEventText(meta, "type") : QString();
        const QString name = meta.is_object() ? toolLoopEventText(meta, "tool_name") : QString();
        const QString reason = toolLoopEventText(values, "reason");
        qWarning().noquote() << QStringLiteral("❌ MCP tool call failed: %1 (%2)").arg(reason, kind);
        if (kind == QLatin1String("invalid_name")) {
            r.setStatus(QStringLiteral("⚠️ Tool not found: ") + name);
        } else if (kind == QLatin1String("invalid_arguments")) {
            r.setStatus(QStringLiteral("⚠️ Invalid arguments for ") + name);
        } else {
            r.setStatus(QStringLiteral("⚠️ Tool error: ") +
                        (reason.isEmpty() ? QStringLiteral("Unknown") : reason));
        }
        it.lastTracedCall.reset();
        m_owner.notifyAll();
        co_return true;
    }
    if (type == QLatin1String("chat.end")) {
        json usage = values.value("usage", json());
        // The token figures may come under either key; usage wins when it is an object, and stats
        // is read only otherwise.
        if (!usage.is_object()) usage = values.value("stats", json());
        const json output = values.value("output", json());
        const bool haveOutput = output.is_array();
        // Text streamed before a tool ran may be only a lead-in, so after a tool call the final
        // output is preferred even though the reply is not empty.
        const bool override = it.mcpToolCallSeen && haveOutput;
        // The id is kept only when it is a string. A null or missing response_id stays distinct
        // from an empty one.
        const std::optional<QString> responseId = values.contains("response_id") && values.at("response_id").is_string()
                                                      ? std::optional<QString>(chunk.text("response_id"))
                                                      : std::nullopt;
        qInfo().noquote() << QStringLiteral("📡 chat.end: response_id=%1, stats=%2")
                                 .arg(responseId.value_or(QStringLiteral("NULL")),
                                      usage.is_object() ? QStringLiteral("true") : QStringLiteral("false"));
        // Without a tool call, the output is used only when nothing visible has streamed. A reply
        // of "Hello" with no tool call is kept, while one of blanks or "Let me check" followed by
        // a tool call is open to replacement.
        if (haveOutput && (r.replyText().trimmed().isEmpty() || override)) {
            const ReplyStreamHelpers::ChatEndText recovered =
                ReplyStreamHelpers::chatEndText(output, loop->showReasoning);
            if (loop->showReasoning && recovered.reasoning && !recovered.reasoning->isEmpty()) {
                r.setReasoning(recovered.reasoning);
            }
            // After LM Studio ran tools, the final output replaces what streamed before them.
            if (!recovered.message.isEmpty()) r.setReplyText(recovered.message);
            if (!r.replyText().isEmpty()) {
                r.markDisplayDirty();
                qInfo().noquote()
                    << QStringLiteral("✅ Recovered %1 chars from chat.end result").arg(r.replyText().size());
            }
        } else {
            qInfo().noquote() << QStringLiteral("📡 Chat event: chat.end (streamed %1 chars)").arg(r.replyText().size());
        }
        // These three fields hand the end of the chat over to the code that finishes the attempt.
        // Usage and output are stored as null when they did not have the expected shape.
        it.chatEndResponseId = responseId;
        it.chatEndUsage = usage.is_object() ? usage : json();
        it.chatEndOutput = haveOutput ? output : json();
        co_return true;
    }
    if (type == QLatin1String("chat.start") || type == QLatin1String("reasoning.start") ||
        type == QLatin1String("message.start")) {
        // Kept in the loop state, not in the attempt. errorChunk reads it to tell a reply that
        // broke off from a model that was not there to begin with. The event is still passed on
        // below.
        loop->sawChatStart = true;
    }
    co_return ReplyStreamHelpers::applyLmStudioEvent(r, type, chunk, loop->showReasoning, m_owner.pipelineNow());
}

// ---------------------------------------------------------------- error chunks

QCoro::Task<ToolLoop::ErrorAction> ToolLoop::errorChunk(Attempt &it, ChatStreamChunk chunk)
{
    // Taken before the first suspension. After each co_await below it is tested before the owner
    // or m_state is touched again, since both may be gone by then; endCall leaves without using
    // them.
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    ReplySession &r = *reply;
    State &l = m_state;
    const json &values = chunk.values();
    const QString message = ReplyStreamHelpers::chunkErrorText(chunk);
    const std::optional<QString> type =
        chunk.has("error_type") ? std::optional<QString>(chunk.text("error_type")) : std::nullopt;
    qWarning().noquote()
        << QStringLiteral("❌ LM Studio error: %1 (type: %2)").arg(message, type.value_or(QStringLiteral("null")));

    if (!it.staleRetried && LMStudioService::isStalePreviousResponseId(values)) {
        // Marked before waiting, so a second stale-id error in this attempt falls through to the
        // checks below instead of looping.
        it.staleRetried = true;
        // openStream takes the previous response id from the server session. If the session stayed
        // in place, the retry would send the same stale id again.
        co_await m_owner.dropServerSession();
        if (alive.expired()) co_return ErrorAction::endCall;
        m_owner.removeLiveRow(r);
        // Partial output of the failed try is cleared, including the reasoning mode, so that the
        // next stream starts from an empty reply and not inside a half-finished reasoning block.
        r.setReasoning(std::nullopt);
        r.inReasoningMode = false;
        r.setReplyText(QString());
        m_owner.setReplyStatus(QStringLiteral("Session expired — resending with full history..."));
        m_owner.notifyAll();
        it.retryExhaustedText = QStringLiteral("Previous response was not found on the server. Try sending again.");
        co_return ErrorAction::retryAttempt;
    }
    // LM Studio refused the reasoning setting: once per iteration, with one it accepts.
    const json &reasoningFlag = ErrorText::member(values, "reasoning_config_error");
    const json errorValue = values.value("error", json());
    // The flag counts only as a real boolean true; otherwise the error value itself has to look
    // like a reasoning error. Cloud providers never take this branch.
    if (!it.reasoningRetried && !l.isCloud &&
        ((reasoningFlag.is_boolean() && reasoningFlag.get<bool>()) ||
         ReasoningSupportService::isReasoningConfigError(errorValue))) {
        it.reasoningRetried = true;
        // When the chunk has no error value, the whole chunk is passed on, so the retry still has
        // the server's details to choose a setting from.
        const json rejected = errorValue.is_null() ? values : errorValue;
        AppSettings retrySettings = co_await m_owner.reasoningConfigRetry(l.settings, rejected);
        if (alive.expired()) co_return ErrorAction::endCall;
        // The result waits in a local until the lifetime check has passed, because l refers to
        // m_state. Storing it there makes the reopened stream, and later ones in this loop, use
        // the accepted setting.
        l.settings = std::move(retrySettings);
        m_owner.removeLiveRow(r);
        r.setReasoning(std::nullopt);
        r.inReasoningMode = false;
        r.setReplyText(QString());
        m_owner.notifyAll();
        it.retryExhaustedText = QStringLiteral("This model does not support Reasoning settings in LM Studio.");
        co_return ErrorAction::retryAttempt;
    }
    // This branch changes no state; the returned action is its whole effect. toolsRetried limits
    // it across the loop, not per attempt.
    if (!l.toolsRetried && l.toolsOffered() && ToolLoopRules::isToolsUnsupportedError(message)) {
        co_return ErrorAction::retryWithoutTools;
    }
    if (LmsMcpError::shouldWaitForChatEnd(json(message.toStdString()), type)) {
        // LM Studio goes on without the MCP server; its text explains an empty reply.
        qWarning().noquote() << QStringLiteral("⚠️ MCP connection error — continuing to wait for chat.end");
        it.mcpErrorSeen = true;
        it.mcpErrorMessage = LmsMcpError::userMessage(json(message.toStdString()), type,
                                                      l.settings.providerKind() == ProviderKind::lmStudio);
        // The raw message is kept only for an unrecognized plugin; any other MCP error clears what
        // an earlier one left here.
        it.mcpPluginError = LmsMcpError::isUnrecognizedPlugin(json(message.toStdString()), type)
                                ? std::optional<QString>(message)
                                : std::nullopt;
        m_owner.setReplyStatus(LmsMcpError::streamingStatus(it.mcpErrorMessage));
        m_owner.notifyAll();
        co_return ErrorAction::continueStream;
    }
    // A chunk without error_type compares unequal here and goes on to the next check.
    if (type == QLatin1String("v1_stream_interrupted")) {
        // What arrived before the connection dropped is kept as the reply.
        m_owner.removeLiveRow(r);
        // Blank text is not worth a record, so only a visible partial reply is stored. The error
        // is set afterwards, in either case.
        if (!r.replyText().trimmed().isEmpty()) {
            co_await m_owner.storeToolRecord(reply, QStringLiteral("assistant"), r.replyText());
            if (alive.expired()) co_return ErrorAction::endCall;
        }
        m_owner.setReplyError(message);
        m_owner.setReplyErrorDetail(std::nullopt);
        m_owner.notifyAll();
        co_return ErrorAction::endCall;
    }
    // The same error means two things. Before the chat has started, the model really was not found
    // and the error falls through to fail; after the start, the model was lost during the reply,
    // which may pass, so one more try is worthwhile.
    if (l.sawChatStart && (ModelNotFoundError::matches(values) || ModelNotFoundError::matches(message))) {
        m_owner.removeLiveRow(r);
        if (!l.transientRetried && !r.cancelRequested()) {
            m_owner.setReplyStatus(QStringLiteral("Reply dropped — trying again…"));
            m_owner.notifyAll();
            co_await QCoro::sleepFor(std::chrono::milliseconds(1200));
            // The user may cancel during the 1.2-second wait, so the earlier check on
            // cancelRequested() is not enough.
            if (alive.expired() || r.cancelRequested()) co_return ErrorAction::endCall;
            l.transientRetried = true;
            // Drops the text that a stale-id or reasoning retry may have left, which would give
            // the wrong cause if this retry failed too.
            it.retryExhaustedText.reset();
            co_return ErrorAction::retryAttempt;
        }
        // Reached when the one transient retry of this loop is used up or the user has cancelled.
        // The server's own message goes into the detail.
        m_owner.setReplyError(QStringLiteral("LM Studio interrupted the reply. Send your message again."));
        m_owner.setReplyErrorDetail(message);
        m_owner.notifyAll();
        co_return ErrorAction::endCall;
    }
    // No branch claimed the error, so nothing has been shown or cleared yet and the caller has to
    // report it.
    co_return ErrorAction::fail;
}
