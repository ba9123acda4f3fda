// The client-side tool loop against recorded chat-completions streams on
// 127.0.0.1: tool calls are run, traced and sent back; bad calls end in a
// clear tool error; nothing runs with tools off.
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "services/analytics/AnalyticsService.h"
#include "support/FakeHttpServer.h"
#include "support/McpEverythingPeer.h"
#include "support/TestUtil.h"

#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// One SSE event of a chat-completions stream.
QByteArray sse(const json &payload)
{
    // dump() without an indent writes one line and escapes line breaks inside strings, so the
    // blank line added here is the one that ends the event.
    return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

// Builds a whole text reply: one event for each piece, a "stop" event, the usage if given, then
// [DONE]. With no pieces the reply is well formed but has no text, which the empty-reply tests
// rely on.
QByteArray textReply(const std::vector<std::string> &pieces, std::optional<json> usage = std::nullopt)
{
    QByteArray out;
    for (const std::string &p : pieces)
        out += sse(json{{"choices", {{{"delta", {{"content", p}}}}}}});
    out += sse(json{{"choices", {{{"delta", json::object()}, {"finish_reason", "stop"}}}}});
    // The usage comes in an event of its own with an empty choices array, so a reader must not
    // expect choices[0] in each event.
    if (usage) out += sse(json{{"choices", json::array()}, {"usage", *usage}});
    return out + "data: [DONE]\n\n";
}

// Builds a reply that ends in one tool call. The arguments are put in as a raw string and not
// checked, so a test can send broken JSON such as {"query": "oslo. Text in `before` is streamed
// ahead of the call.
QByteArray toolCallReply(const std::string &name, const std::string &arguments, const std::string &before = {})
{
    QByteArray out;
    if (!before.empty()) out += sse(json{{"choices", {{{"delta", {{"content", before}}}}}}});
    // The name and the complete arguments arrive in a single event, and the id is "call_1" in each
    // reply built here, even when one test gets several calls.
    out += sse(json{{"choices",
                     {{{"delta",
                        {{"tool_calls",
                          {{{"index", 0},
                            {"id", "call_1"},
                            {"type", "function"},
                            {"function", {{"name", name}, {"arguments", arguments}}}}}}}}}}}});
    out += sse(json{{"choices", {{{"delta", json::object()}, {"finish_reason", "tool_calls"}}}}});
    return out + "data: [DONE]\n\n";
}

// Sends the whole body as one piece, so the events inside it must be split by the reader.
FakeHttpServer::Response streamed(const QByteArray &body)
{
    return FakeHttpServer::Response::stream({body}, 0, "text/event-stream");
}

// Here `model` plays the chat server and `searxng` the search engine. A test scripts the model's
// replies, calls send(), then compares three views of the same turn: the requests each server
// recorded, the stored messages and the provider's own state.
class ToolLoopTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        ASSERT_TRUE(model.listen());
        ASSERT_TRUE(searxng.listen());
        // Every search gets this one hit whatever its query, so the tests tell searches apart by
        // the request count and not by the results.
        searxng.route(
            "GET", "/search",
            FakeHttpServer::Response::json(
                R"({"results":[{"title":"Oslo weather","content":"5 °C and snow","url":"https://example.org/oslo"}]})"));
    }

    // A cloud OpenAI-compatible server with tool use on and SearXNG as the search.
    AppSettings toolSettings(bool toolsOn = true, CloudApiType type = CloudApiType::openaiCompatible,
                             const QString &modelName = QStringLiteral("m1"))
    {
        AppSettings settings = openAiCompatibleAt(model.baseUrlString(), modelName, type);
        settings.enableToolUse = toolsOn;
        // Web search is on and pointed at the local fake, so searxng.requestCount() shows whether
        // a search really ran.
        settings.enableWebSearch = true;
        settings.preferSearxng = true;
        settings.searxngUrl = searxng.baseUrlString();
        return settings;
    }

    // Sends one message in a new conversation and returns that conversation's id, which stored()
    // takes to read the rows back.
    QString send(const AppSettings &settings, const QString &text = QStringLiteral("Weather in Oslo?"))
    {
        return sendInNewChat(settings, text);
    }

    QList<ChatMessage> stored(const QString &conversationId) { return storedMessages(conversationId); }

    // The index is zero-based in order of sending: 0 is the user's turn, 1 is the follow-up after
    // a tool or a retry. The request must exist, so most tests assert the count first.
    json requestBody(int index) const { return json::parse(chatRequests(model).at(index).body.toStdString()); }

    FakeHttpServer model;
    FakeHttpServer searxng;
};

TEST_F(ToolLoopTest, AStreamedToolCallRunsAndItsResultGoesBackToTheModel)
{
    // The test's own statistics object replaces the shared instance, so the count of 1 at the end
    // comes from this turn alone.
    auto analytics = AnalyticsService::createForTesting();
    AnalyticsService::setInstanceForTests(analytics.get());
    // Clears the instance on every way out, including an early return from a failed ASSERT. It is
    // declared after `analytics` and so destroyed first, which means the shared pointer is reset
    // before the object it points to is gone.
    struct Restore {
        ~Restore() { AnalyticsService::setInstanceForTests(nullptr); }
    } restore;
    model.routeSequence(
        "POST", "/v1/chat/completions",
        {streamed(toolCallReply("web_search", R"({"query":"oslo weather"})", "Let me look. ")),
         streamed(textReply({"It is 5 °C ", "and snowing."},
                            json{{"prompt_tokens", 120}, {"completion_tokens", 7}, {"total_tokens", 127}}))});
    const QString id = send(toolSettings());
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    // One request brought the tool call and the second carried its result back.
    ASSERT_EQ(chatRequestCount(model), 2);
    ASSERT_EQ(searxng.requestCount(), 1);
    // Only our own identity goes to SearXNG, no forged client address.
    EXPECT_FALSE(searxng.lastRequest().hasHeader("X-Forwarded-For"));
    EXPECT_FALSE(searxng.lastRequest().hasHeader("X-Real-IP"));

    const json first = requestBody(0);
    ASSERT_TRUE(first.contains("tools"));
    EXPECT_EQ(first["tools"][0]["function"]["name"], "web_search");
    EXPECT_EQ(first["messages"][0]["role"], "system");
    // Only the start is compared, because the date after it changes from day to day.
    EXPECT_TRUE(first["messages"][0]["content"].get<std::string>().starts_with("Current date: "));

    // The call and its result, linked by one id, follow the user's turn.
    const json messages = requestBody(1)["messages"];
    // Counted from the end, so the check does not depend on how many messages come before the
    // call.
    const json call = messages[messages.size() - 2];
    const json result = messages[messages.size() - 1];
    EXPECT_EQ(call["tool_calls"][0]["function"]["name"], "web_search");
    // The arguments go back as the same string the model sent, not as a parsed object.
    EXPECT_EQ(call["tool_calls"][0]["function"]["arguments"], R"({"query":"oslo weather"})");
    EXPECT_EQ(result["role"], "tool");
    // The two ids are compared with each other, not with "call_1": what matters is that the result
    // points to its call.
    EXPECT_EQ(result["tool_call_id"], call["tool_calls"][0]["id"]);
    EXPECT_NE(result["content"].get<std::string>().find("5 °C and snow"), std::string::npos);

    // The text before the call, the trace, the result and the reply are kept.
    const QList<ChatMessage> rows = stored(id);
    // The rows are the user's message, the text before the call, the trace of the call, the tool
    // result and the final reply.
    ASSERT_EQ(rows.size(), 5);
    // The streamed text was "Let me look. " with a blank at the end, which is trimmed before
    // storing.
    EXPECT_EQ(rows[1].content, QStringLiteral("Let me look."));
    EXPECT_EQ(rows[2].content, QStringLiteral(R"(Tool call: web_search({"query":"oslo weather"}))"));
    EXPECT_EQ(rows[3].role, QStringLiteral("tool"));
    EXPECT_EQ(rows[4].content, QStringLiteral("It is 5 °C and snowing."));
    // Token counts come from the server's usage, not from the chunk count.
    ASSERT_TRUE(rows[4].stats);
    // The reply came in two text pieces, so a count of 7 can only come from the usage event.
    EXPECT_EQ(rows[4].stats->total_output_tokens, 7);
    EXPECT_EQ(rows[4].stats->input_tokens, 120);
    EXPECT_FALSE(rows[4].stats->tokens_estimated);
    // The list in memory must hold the same number of messages as the store.
    EXPECT_EQ(provider.currentMessages().size(), 5);
    // The call the app ran itself counts in the usage statistics.
    EXPECT_EQ(analytics->toolUsage().value(QStringLiteral("web_search")), 1);
}

TEST_F(ToolLoopTest, WithToolsOffNothingIsOfferedAndAToolCallTextIsJustText)
{
    // This has exactly the form the app uses for its own traces, which makes it the text most
    // likely to be mistaken for a call.
    const QByteArray text = R"(Tool call: web_search({"query":"x"}))";
    model.route("POST", "/v1/chat/completions", streamed(textReply({text.toStdString()})));
    const QString id = send(toolSettings(/*toolsOn=*/false));
    EXPECT_FALSE(provider.error());
    // A single request shows that the loop did not go round again.
    EXPECT_EQ(chatRequestCount(model), 1);
    EXPECT_FALSE(requestBody(0).contains("tools"));
    EXPECT_EQ(searxng.requestCount(), 0);
    const QList<ChatMessage> rows = stored(id);
    // Just the user's message and the reply: no trace and no tool row.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].content, QString::fromUtf8(text));
}

TEST_F(ToolLoopTest, AToolCallWrittenAsTextRunsWhenTheToolWasOffered)
{
    // The first reply is plain text with finish_reason "stop" and no tool_calls field, so the call
    // has to be recognised from the text itself.
    model.routeSequence(
        "POST", "/v1/chat/completions",
        {streamed(textReply({R"(Tool call: web_search({"query":"oslo"}))"})), streamed(textReply({"Snow."}))});
    const QString id = send(toolSettings());
    EXPECT_FALSE(provider.error());
    EXPECT_EQ(searxng.requestCount(), 1);
    const QList<ChatMessage> rows = stored(id);
    // User's message, trace, tool result and reply. The written call becomes the trace row and is
    // not stored a second time as an answer.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].content, QStringLiteral(R"(Tool call: web_search({"query":"oslo"}))"));
    EXPECT_EQ(rows[2].role, QStringLiteral("tool"));
    EXPECT_EQ(rows[3].content, QStringLiteral("Snow."));
    // Without the server's usage the chunk count is stored as an estimate.
    ASSERT_TRUE(rows[3].stats);
    // "Snow." came as one piece, hence an estimate of 1.
    EXPECT_EQ(rows[3].stats->total_output_tokens, 1);
    EXPECT_EQ(rows[3].stats->tokens_estimated, true);
}

TEST_F(ToolLoopTest, BadToolCallsEndInAClearToolErrorWithoutRunningAnything)
{
    // Each bad call is answered with a tool error the model reads; the ones the
    // loop cannot go on from also end the reply with a user error.
    struct Case {
        const char *name;
        std::string tool;
        std::string arguments;
        // The text expected in the tool row, and in the next request when the loop goes on.
        QString storedResult;
        // The error shown to the user when the loop stops. Without a value the loop is expected to
        // go on and ask the model again.
        std::optional<QString> error;
        // True by default, so only the last case has to name it.
        bool webSearchOn = true;
    };
    // The model's malformed call is its own mistake, never reported as a search service failure.
    const QString badArguments = QStringLiteral(
        "The model called web_search with malformed arguments, so it did not run. Try again or use a different model.");
    // The third case has a query of blanks and two quote marks, which counts as empty. The
    // wrong-type case is the only one without a user error: its result goes back to the model,
    // which then gets to reply.
    const std::vector<Case> cases = {
        {"malformed JSON arguments", "web_search", R"({"query": "oslo)",
         QStringLiteral("Error: Invalid arguments for web_search: the arguments are not valid JSON."), badArguments},
        {"no query", "web_search", R"({"q": "oslo"})",
         QStringLiteral("Error: Missing required argument \"query\" for web_search"), badArguments},
        {"an empty query", "web_search", R"({"query": " \"\" "})", QStringLiteral("Error: Empty query for web_search"),
         badArguments},
        {"a tool that was not offered", "delete_everything", "{}",
         QStringLiteral("Error: Unknown tool \"delete_everything\""),
         QStringLiteral("Error: Unknown tool \"delete_everything\"")},
        {"an argument of the wrong type", "web_search", R"({"query": 42})",
         QStringLiteral("Error executing tool \"web_search\": Exception: argument \"query\" must be text"),
         std::nullopt},
        // Web search is off: the call is not searched, even with SearXNG at hand.
        {"a search while web search is off", "web_search", R"({"query": "\"oslo\""})",
         QStringLiteral("Search temporarily unavailable for \"oslo\". Please try again."),
         QStringLiteral("Web search failed. Check SearXNG in Settings → Tools → Web Search, or turn off “Prefer "
                        "SearXNG”."),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both servers live through all the cases, so their counts are reset to make the numbers
        // below belong to one case.
        model.clearRequests();
        searxng.clearRequests();
        // "Sorry." is used only when the loop goes on; in the other cases it stays unsent.
        model.routeSequence("POST", "/v1/chat/completions",
                            {streamed(toolCallReply(c.tool, c.arguments)), streamed(textReply({"Sorry."}))});
        AppSettings settings = toolSettings();
        settings.enableWebSearch = c.webSearchOn;
        const QString id = send(settings);
        EXPECT_EQ(searxng.requestCount(), 0);
        const QList<ChatMessage> rows = stored(id);
        // At least the user's message, the trace and the tool row. Cases differ in what follows,
        // so the exact number is left open.
        ASSERT_GE(rows.size(), 3);
        EXPECT_EQ(rows[2].role, QStringLiteral("tool"));
        EXPECT_EQ(rows[2].content, c.storedResult);
        if (c.error) {
            ASSERT_TRUE(provider.error());
            EXPECT_EQ(*provider.error(), *c.error);
            EXPECT_EQ(chatRequestCount(model), 1); // the loop stops after the failed call
        } else {
            EXPECT_FALSE(provider.error());
            ASSERT_EQ(chatRequestCount(model), 2);
            // The model reads the same text that was stored.
            EXPECT_EQ(requestBody(1)["messages"].back()["content"], c.storedResult.toStdString());
            EXPECT_EQ(rows.last().content, QStringLiteral("Sorry."));
        }
        // The provider is shared by all the cases, so an error left here would make a later case
        // look failed.
        provider.clearError();
    }
}

TEST_F(ToolLoopTest, AThirdCallOfOneToolIsNotRunAndTheNoteIsStored)
{
    // A plain route repeats the same reply for each request, so this model asks for the same
    // search without end.
    model.route("POST", "/v1/chat/completions", streamed(toolCallReply("web_search", R"({"query":"again"})")));
    const QString id = send(toolSettings());
    // Three requests but two searches: the first two calls run, and the third is answered with the
    // note instead.
    EXPECT_EQ(searxng.requestCount(), 2);
    EXPECT_EQ(chatRequestCount(model), 3);
    const QList<ChatMessage> rows = stored(id);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().content, QStringLiteral("Note: The model called the web_search tool 3 times. Please try "
                                                  "rephrasing your question or use a different model."));
}

TEST_F(ToolLoopTest, AnEmptyReplyAfterAToolIsAskedAgainWithoutTools)
{
    // The second reply is complete but has no text. It follows a successful search, so the loop
    // asks once more for an answer.
    model.routeSequence("POST", "/v1/chat/completions",
                        {streamed(toolCallReply("web_search", R"({"query":"oslo"})")), streamed(textReply({})),
                         streamed(textReply({"Cold."}))});
    const QString id = send(toolSettings());
    EXPECT_FALSE(provider.error());
    ASSERT_EQ(chatRequestCount(model), 3);
    // The tools are still offered right after the search and left out only in the repeat, where
    // the model can do nothing but write text.
    EXPECT_TRUE(requestBody(1).contains("tools"));
    EXPECT_FALSE(requestBody(2).contains("tools"));
    EXPECT_EQ(stored(id).last().content, QStringLiteral("Cold."));
}

TEST_F(ToolLoopTest, AnEmptyReplyWithoutAnyToolNeverClaimsThatToolsRan)
{
    model.route("POST", "/v1/chat/completions", streamed(textReply({})));
    const QString id = send(toolSettings());
    // The retry is empty too, as the route always gives the same reply, so the turn ends in an
    // error.
    ASSERT_TRUE(provider.error());
    EXPECT_FALSE(provider.error()->contains(QLatin1String("tools ran")));
    EXPECT_EQ(chatRequestCount(model), 2); // one automatic retry
    // Only the user's message is stored; no blank assistant row is left behind.
    EXPECT_EQ(stored(id).size(), 1);
}

TEST_F(ToolLoopTest, ARejectedToolListIsRetriedOnceWithoutTools)
{
    // The server refuses the first request with status 400 and a message about tools, before any
    // reply is streamed.
    model.routeSequence(
        "POST", "/v1/chat/completions",
        {FakeHttpServer::Response::json(R"({"error":{"message":"This model does not support tools"}})", 400),
         streamed(textReply({"Plain answer."}))});
    const QString id = send(toolSettings());
    // The refusal is dealt with inside the turn, so the user sees no error once the second try
    // succeeds.
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(chatRequestCount(model), 2);
    EXPECT_TRUE(requestBody(0).contains("tools"));
    EXPECT_FALSE(requestBody(1).contains("tools"));
    EXPECT_EQ(stored(id).last().content, QStringLiteral("Plain answer."));
}

TEST_F(ToolLoopTest, OllamaRunsTheToolsOfTheUsersMcpServerThroughTheApp)
{
    if (!McpEverythingPeer::isAvailable()) GTEST_SKIP() << McpEverythingPeer::unavailableReason().toStdString();
    McpEverythingPeer mcp;
    ASSERT_TRUE(mcp.start()) << mcp.errorText().toStdString();
    // Ollama streams one JSON object per line, not SSE events. Its call has no id, and the
    // arguments are an object where the OpenAI format has a string. The call comes in a line with
    // "done" false, before the closing line.
    const QByteArray call = R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"echo",)"
                            R"("arguments":{"message":"from the model"}}}]},"done":false})"
                            "\n"
                            R"({"message":{"role":"assistant","content":""},"done":true})"
                            "\n";
    const QByteArray answer = R"({"message":{"role":"assistant","content":"Echoed."},"done":true})"
                              "\n";
    model.routeSequence("POST", "/api/chat",
                        {FakeHttpServer::Response::stream({call}, 0, "application/x-ndjson"),
                         FakeHttpServer::Response::stream({answer}, 0, "application/x-ndjson")});
    AppSettings settings = toolSettings(true, CloudApiType::ollama, QStringLiteral("qwen2.5"));
    McpServerConfig everything;
    everything.label = QStringLiteral("Everything");
    everything.url = mcp.url().toString();
    settings.mcpServers = QList<McpServerConfig>{everything};
    const QString id = send(settings);
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(chatRequestCount(model), 2);
    // The MCP tools are offered beside the built-in ones.
    QStringList offered;
    // Kept in a named variable because the loop below walks a reference into it; looping over
    // requestBody(0)["tools"] directly could leave that reference pointing into a destroyed
    // temporary.
    const json first = requestBody(0);
    for (const json &tool : first["tools"])
        offered.append(QString::fromStdString(tool["function"]["name"].get<std::string>()));
    EXPECT_TRUE(offered.contains(QStringLiteral("read_url")));
    EXPECT_TRUE(offered.contains(QStringLiteral("echo")));
    const QList<ChatMessage> rows = stored(id);
    // User's message, trace, tool result and reply. No row is stored for the empty content that
    // came with the call.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].content, QStringLiteral(R"(Tool call: echo({"message":"from the model"}))"));
    // The "Echo: " in front is added by the server, which shows that the call made the whole trip
    // and was not just repeated by the app.
    EXPECT_EQ(rows[2].content, QStringLiteral("Echo: from the model"));
    EXPECT_EQ(rows[3].content, QStringLiteral("Echoed."));
    EXPECT_EQ(requestBody(1)["messages"].back()["content"], "Echo: from the model");
}

TEST_F(ToolLoopTest, AnMcpServerThatCannotBeListedIsNamedInTheReplysStatusLine)
{
    const QByteArray answer = R"({"message":{"role":"assistant","content":"Hello."},"done":true})"
                              "\n";
    model.route("POST", "/api/chat", FakeHttpServer::Response::stream({answer}, 0, "application/x-ndjson"));
    AppSettings settings = toolSettings(true, CloudApiType::ollama, QStringLiteral("qwen2.5"));
    McpServerConfig closed;
    closed.label = QStringLiteral("Closed docs");
    // Nothing listens on this port, so asking the server for its tools fails.
    closed.url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(TestUtil::closedPort());
    settings.mcpServers = QList<McpServerConfig>{closed};
    QStringList statuses;
    // The status line changes during the turn, so each value is collected as it appears; reading
    // it after send() could miss the warning. Changes that clear the status carry no value and are
    // skipped.
    QObject::connect(&provider, &ChatProvider::streamingStatusChanged, &provider, [&] {
        if (provider.streamingStatus()) statuses.append(*provider.streamingStatus());
    });
    const QString id = send(settings);
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    // The failed server costs its tools, not the turn: the message still goes out and is answered
    // as usual.
    ASSERT_EQ(chatRequestCount(model), 1);
    EXPECT_TRUE(
        statuses.contains(QStringLiteral("⚠️ MCP server not reachable, its tools are left out: Closed docs")))
        << statuses.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(stored(id).last().content, QStringLiteral("Hello."));
}

TEST_F(ToolLoopTest, AModelThatCallsToolsInEveryIterationStopsAtTheCap)
{
    // A small MCP server of five tools, so no tool reaches the per-tool repeat
    // limit before the loop reaches its cap of ten iterations.
    FakeHttpServer mcp;
    ASSERT_TRUE(mcp.listen());
    int toolCalls = 0;
    mcp.route("POST", "/mcp", [&toolCalls](const FakeHttpServer::Request &request) {
        const json rpc = json::parse(request.body.toStdString());
        const std::string method = rpc.value("method", std::string());
        // Notifications have no id to answer, so they get 202 and never reach the reply below,
        // which reads the id.
        if (!rpc.contains("id")) return FakeHttpServer::Response::withStatus(202);
        json result = json::object();
        // Lists five tools, t0 to t4, each with a schema that accepts any object.
        if (method == "tools/list") {
            result["tools"] = json::array();
            for (int i = 0; i < 5; ++i) {
                result["tools"].push_back(json{{"name", "t" + std::to_string(i)},
                                               {"description", "a tool"},
                                               {"inputSchema", {{"type", "object"}}}});
            }
        } else if (method == "tools/call") {
            ++toolCalls;
            result["content"] = json::array({json{{"type", "text"}, {"text", "done"}}});
        }
        const json answer{{"jsonrpc", "2.0"}, {"id", rpc["id"]}, {"result", result}};
        return FakeHttpServer::Response::json(QByteArray::fromStdString(answer.dump()));
    });
    int modelCalls = 0;
    model.route("POST", "/api/chat", [&modelCalls](const FakeHttpServer::Request &) {
        // Goes round the five names: requests 0 to 4 call t0 to t4, and requests 5 to 9 call them
        // again. After ten requests each tool has run twice, one short of the third call that the
        // repeat limit would refuse. With fewer tools that limit would end the turn first.
        const std::string name = "t" + std::to_string(modelCalls++ % 5);
        const json call{{"message",
                         {{"role", "assistant"},
                          {"content", ""},
                          {"tool_calls", {{{"function", {{"name", name}, {"arguments", json::object()}}}}}}}},
                        {"done", true}};
        return FakeHttpServer::Response::stream({QByteArray::fromStdString(call.dump()) + "\n"}, 0,
                                                "application/x-ndjson");
    });
    AppSettings settings = toolSettings(true, CloudApiType::ollama, QStringLiteral("qwen2.5"));
    // Switched off explicitly, because this test depends on the cap being in force.
    settings.unlimitedToolCalls = false;
    McpServerConfig server;
    server.label = QStringLiteral("Five");
    server.url = mcp.url(QStringLiteral("/mcp")).toString();
    settings.mcpServers = QList<McpServerConfig>{server};
    const QString id = send(settings);

    // Both counts are 10, so the call of the last round was still run before the loop stopped.
    EXPECT_EQ(modelCalls, 10);
    EXPECT_EQ(toolCalls, 10);
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(*provider.error(), QStringLiteral("Maximum tool calling iterations reached"));
    // The last tool result is fresh, so the user is told what happened.
    const QList<ChatMessage> rows = stored(id);
    // One user message, ten rounds of a trace and a result, and the closing note: 1 + 20 + 1 = 22
    // rows.
    ASSERT_EQ(rows.size(), 1 + 10 * 2 + 1);
    EXPECT_EQ(rows.last().role, QStringLiteral("assistant"));
    EXPECT_EQ(rows.last().content, QStringLiteral("I gathered some information but reached the tool calling limit. "
                                                  "Please try rephrasing your question."));
    EXPECT_EQ(provider.currentMessages().size(), rows.size());
    // Messages in memory must not keep a temporary id once the turn has ended.
    for (const ChatMessage &m : provider.currentMessages())
        EXPECT_FALSE(m.id.startsWith(QLatin1String("temp_")));
}

TEST_F(ToolLoopTest, AStopAfterAToolCallKeepsWhatWasStreamedAndNoTemporaryReply)
{
    const QByteArray first = sse(json{{"choices", {{{"delta", {{"content", "Partial answer"}}}}}}});
    FakeHttpServer::Response slow = FakeHttpServer::Response::stream({first}, 0, "text/event-stream");
    // The second piece is held back, so the reply is still open when the test stops it. Its text
    // must not turn up in the stored message.
    slow.pieces.append({textReply({" never sent"}), 60000});
    model.routeSequence("POST", "/v1/chat/completions",
                        {streamed(toolCallReply("web_search", R"({"query":"oslo"})")), slow});
    // The conversation is made by hand here because the message must still be under way when
    // stopGeneration() is called, and the id is needed afterwards to read the rows.
    TestUtil::await(provider.createNewConversation());
    const QString id = provider.currentConversationId();
    // Not awaited yet: the test has to act while this is running. The local name hides the
    // fixture's send().
    auto send = provider.sendMessage(QStringLiteral("Weather?"), toolSettings(), nullptr, nullptr);
    // qWaitFor keeps the event loop running while it polls, for at most 30000 ms. The first reply
    // is a bare tool call, so "Partial" appears only once the search is done and the second reply
    // has begun.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return provider.openChat().partialResponseContent().contains(QLatin1String("Partial")); }, 30000));
    provider.stopGeneration();
    // Waits for the stopped turn to finish, so the rows are read after it has stored what it
    // keeps.
    TestUtil::await(std::move(send));
    EXPECT_FALSE(provider.error());
    const QList<ChatMessage> rows = stored(id);
    // User's message, trace, tool result and the partial text. A stop is not an error, and what
    // had already arrived is kept as the reply.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].content, QStringLiteral("Partial answer"));
    for (const ChatMessage &m : provider.currentMessages())
        EXPECT_FALSE(m.id.startsWith(QLatin1String("temp_")));
}

} // namespace
