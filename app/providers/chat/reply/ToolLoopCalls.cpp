// The tool calls the app runs for the model in the tool loop: the call
// checked against what was offered, run (an MCP server's tool, the hosted
// search, the app's own tools), and the call and its result stored and added
// to the next request.
#include "providers/chat/reply/ToolLoop.h"

#include "providers/chat/ReplySession.h"
#include "providers/chat/ToolLoopRules.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ServerRouteOwner.h"
#include "services/analytics/AnalyticsService.h"
#include "tools/McpHttpClient.h"
#include "tools/ToolService.h"
#include "utils/JsonInput.h"

#include <QDebug>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// Runs one tool call for the model and feeds its result into the next request. A call passes a
// repeat limit, then a check against the offered tools and its arguments, and only then goes to an
// MCP server or the app's own tools. Refusals and failures become result text too, so they are
// recorded like a success. The call must be stored before its result, because the id from that
// step links the two messages. Through the shared state, runIteration learns whether a tool ran
// and run() learns why the loop stopped.
QCoro::Task<ToolLoop::Step> ToolLoop::executeToolCall(QString name, QString argumentsText)
{
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    State &l = m_state;
    // Counted by name over the whole send, whatever the arguments and even if the call was
    // refused. Two searches run, and a third one with a new query still ends the loop, with a note
    // in the chat instead of a result.
    const int count = ++l.toolCallCounts[name];
    if (count >= 3) {
        qWarning().noquote()
            << QStringLiteral("🛑 Tool %1 called %2 times, forcing final answer").arg(name).arg(count);
        co_await m_owner.storeToolRecord(reply, QStringLiteral("assistant"),
                                         QStringLiteral("Note: The model called the %1 tool %2 times. Please try "
                                                        "rephrasing your question or use a different model.")
                                             .arg(name)
                                             .arg(count));
        co_return Step::end;
    }
    m_owner.setReplyStatus(QStringLiteral("🔧 Calling tool: %1 (attempt %2)").arg(name).arg(count));
    m_owner.notifyAll();

    const ToolLoopRules::ParsedArguments args = ToolLoopRules::parseToolArguments(argumentsText);
    QString result;
    // Stays false for the refusals below, so that runIteration does not take a refused call for a
    // tool that ran.
    bool ran = false;
    // A search the model asks for although none was offered (none is set up,
    // or web search is off): nothing is searched, and the call gets the
    // answer of a search with no provider, which ends the loop as any
    // unavailable search does.
    const bool unofferedSearch =
        name == QLatin1String("web_search") && !ToolLoopRules::toolNames(l.offeredTools).contains(name);
    if (unofferedSearch) {
        const json parsed = JsonInput::parse<json>(args.objectText.toStdString());
        const auto query = parsed.is_object() ? parsed.find("query") : parsed.end();
        // A missing query or one that is not a string becomes an empty text, so the answer below
        // then names "".
        const QString asked = query != parsed.end() && query->is_string()
                                  ? ToolService::_sanitizeQuery(QString::fromStdString(query->get<std::string>()))
                                  : QString();
        qInfo().noquote() << QStringLiteral(
            "⚠️ web_search called but not offered — no search provider is set up");
        // The failure checks further down see only the tool's name and this text, so the wording
        // decides whether the loop stops.
        result = QStringLiteral("Search temporarily unavailable for \"%1\". Please try again.").arg(asked);
    } else if (!ToolLoopRules::toolNames(l.offeredTools).contains(name)) {
        // Only what this request offered runs; a made-up or withdrawn name is the model's error.
        result = QStringLiteral("Error: Unknown tool \"%1\"").arg(name);
    } else if (args.error) {
        // The reason is written into the result, so the model can read what was wrong with its
        // arguments if the loop goes on.
        qWarning().noquote()
            << QStringLiteral("Failed to parse tool arguments \"%1\": %2").arg(argumentsText, *args.error);
        result = QStringLiteral("Error: Invalid arguments for %1: %2.").arg(name, *args.error);
    } else {
        // The table is filled in run() before the first iteration and not changed here, so this
        // iterator is still valid after the status updates. An MCP tool is looked up before any
        // built-in name, both for the status and for the call itself.
        const auto ref = l.mcpToolRefs.constFind(name);
        if (ref != l.mcpToolRefs.constEnd()) {
            m_owner.setReplyStatus(QStringLiteral("🔌 MCP %1: %2...").arg(ref->server.label, name));
        } else if (name == QLatin1String("web_search") && l.hostedSearchActive) {
            const json parsed = JsonInput::parse<json>(args.objectText.toStdString());
            // The model's arguments: a query of another type shows as nothing.
            const auto query = parsed.is_object() ? parsed.find("query") : parsed.end();
            // For the status line only; the call itself uses the full arguments. A query such as
            // 42 is not a string and shows as "".
            m_owner.setReplyStatus(QStringLiteral("⚡ Pro Search: \"%1\"")
                                       .arg(query != parsed.end() && query->is_string()
                                                ? QString::fromStdString(query->get<std::string>())
                                                : QString()));
        } else {
            m_owner.setReplyStatus(QStringLiteral("⚙️ Executing %1...").arg(name));
        }
        m_owner.notifyAll();
        // Built from the loop's current settings, which a recovery may have replaced. Only the
        // app's own tools receive it, as an MCP call needs just its arguments and its reference.
        ToolService::Context context{.searchResultsCount = l.settings.searchResultsCount,
                                     .searxngUrl = l.settings.searxngUrl,
                                     .preferSearxng = l.settings.preferSearxng,
                                     .trustedOrigins = l.trustedOrigins,
                                     .codeSandboxUrl = ToolLoopRules::codeSandboxUrl(l.settings),
                                     .memoryPersonaId = m_owner.toolMemoryPersonaId(l.settings),
                                     .memoryScope = m_owner.toolMemoryScope(l.settings),
                                     .onMemoryEvent = m_owner.toolMemoryRecorder()};
        const json arguments = JsonInput::parse<json>(args.objectText.toStdString());
        if (ref != l.mcpToolRefs.constEnd()) {
            try {
                // An exception from the server is turned into a result that asks the model to
                // answer with what it has, so one failing server does not abort the whole send.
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
        if (alive.expired()) co_return Step::end;
        // Means that the tool was carried out, not that it succeeded. When a later reply is empty,
        // runIteration chooses its recovery by this.
        ran = true;
        AnalyticsService::instance().recordToolUse(name);
    }
    l.anyToolRan = l.anyToolRan || ran;

    // The stop is only noted here. The call and its result are recorded first, so the chat still
    // shows what failed.
    bool stop = false;
    if (ToolLoopRules::isHardToolFailure(name, result)) {
        qWarning().noquote() << QStringLiteral("❌ Tool returned hard error, will stop after this attempt");
        stop = true;
        // run() shows the summary as the reply's error and the full result as its detail.
        l.failureSummary = ToolLoopRules::summarizeToolFailure(name, result);
        l.failureDetail = result;
    } else if (ToolLoopRules::isSoftToolFailure(name, result)) {
        qWarning().noquote()
            << QStringLiteral("⚠️ Soft tool failure for %1 — continuing so the model can answer").arg(name);
        // After a soft failure the tools are withdrawn, so the next request leaves the model to
        // answer from what it has. If it names a tool anyway, that call is refused as not offered.
        if (l.toolsOffered()) {
            l.offeredTools = json();
            l.forceV0 = true;
        }
    }

    // The call and its result: stored in the chat and appended to the request.
    const QString callId = co_await m_owner.storeToolRecord(
        reply, QStringLiteral("assistant"), QStringLiteral("Tool call: %1(%2)").arg(name, args.objectText));
    if (alive.expired()) co_return Step::end;
    co_await m_owner.storeToolRecord(reply, QStringLiteral("tool"), result);
    if (alive.expired()) co_return Step::end;
    // The API expects the assistant's call before the tool's message, both with the same id. The
    // arguments go in as JSON text and not as an object.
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
    // run() reads this time when the iteration limit is reached, to decide whether a note about
    // gathered information is worth storing.
    l.lastToolResultAt = m_owner.pipelineNow();
    m_owner.notifyAll();
    if (stop) {
        qWarning().noquote() << QStringLiteral("🛑 Stopping tool loop due to error");
        // The flag is needed beside Step::end, because it is what makes run() show the failure as
        // the reply's error.
        l.stopAfterIteration = true;
        co_return Step::end;
    }
    co_return Step::next;
}
