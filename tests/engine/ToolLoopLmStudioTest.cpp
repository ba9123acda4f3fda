// The tool loop on LM Studio's own chat API against a fake LM Studio on
// 127.0.0.1 replaying typed event streams: the user's MCP servers go with the
// request, the calls LM Studio runs are traced, "chat.end" gives the reply
// its statistics and response id, and failures end with the right text.
#include "ChatProviderFixture.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ChatTurn.h"
#include "services/account/AuthToken.h"
#include "support/ChatProviderTestAccess.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// One event of LM Studio's chat stream.
QByteArray lmsEvent(const json &payload)
{
    // The type is sent twice, as the event name and inside the data. The empty line ends the
    // event, and dump() escapes line breaks in strings, so the data stays on one line. A payload
    // without a type throws here.
    return "event: " + QByteArray::fromStdString(payload.at("type").get<std::string>()) +
           "\ndata: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

QByteArray lmsEvents(const std::vector<json> &events)
{
    QByteArray out;
    for (const json &e : events)
        out += lmsEvent(e);
    return out;
}

json lmsDelta(const std::string &text)
{
    return json{{"type", "message.delta"}, {"content", text}};
}

// With the default empty output the reply keeps the text that was streamed; a message in the
// output replaces it once tools have run. The first test checks the counts 40 and 9 on the stored
// reply.
json lmsChatEnd(const std::string &responseId, const json &output = json::array())
{
    return json{{"type", "chat.end"},
                {"result",
                 {{"response_id", responseId},
                  {"stats", {{"input_tokens", 40}, {"total_output_tokens", 9}, {"tokens_per_second", 30.0}}},
                  {"output", output}}}};
}

// The label is what a trace shows after the @, as in "echo@Everything".
const json kEverythingInfo = {{"type", "ephemeral_mcp"}, {"server_label", "Everything"}};

// Sends the whole body as one chunk, so several events reach the client together.
FakeHttpServer::Response lmsStream(const QByteArray &body)
{
    return FakeHttpServer::Response::stream({body}, 0, "text/event-stream");
}

// A test sets the fake server's answers, sends a question through the real provider, and then
// looks at three things: the requests the server got, the rows stored for the conversation, and
// the provider's state.
class ToolLoopLmStudioTest : public ChatProviderFixture
{
protected:
    // The base class comes first because it prepares the provider used on the next line. The
    // server has to listen before a test body runs, as the settings take their address from it; if
    // it cannot, the fatal check keeps the body from running.
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        ASSERT_TRUE(lms.listen());
    }

    // LM Studio with tool use on and one MCP server of the user's, which
    // LM Studio itself calls.
    AppSettings lmStudioSettings() { return lmStudioWithMcpServer(lms.baseUrlString()); }

    // Returns the id of the new conversation, which stored() takes. Follow-up questions in the
    // same chat go through provider.sendMessage instead.
    QString send(const AppSettings &settings, const QString &text = QStringLiteral("Weather in Oslo?"))
    {
        return sendInNewChat(settings, text);
    }

    QList<ChatMessage> stored(const QString &conversationId) { return storedMessages(conversationId); }

    // The index counts chat requests only, in order of arrival since the last clearRequests(), so
    // calls to other paths do not shift it. It must be in range, which is why tests check the
    // request count first.
    json chatBody(int index) const
    {
        QList<FakeHttpServer::Request> chats;
        for (const FakeHttpServer::Request &r : lms.requests()) {
            if (r.path == QLatin1String("/api/v1/chat")) chats.append(r);
        }
        return json::parse(chats.at(index).body.toStdString());
    }

    FakeHttpServer lms;
};

TEST_F(ToolLoopLmStudioTest, LmStudioRunsTheUsersMcpServerAndTheLoopTracesEachCallOnce)
{
    // Both tool_call.start and tool_call.name announce the same call. The final output differs
    // from the streamed "It is 5 °C." so that the test can tell which of the two was stored.
    lms.route("POST", "/api/v1/chat",
              lmsStream(lmsEvents({
                  {{"type", "chat.start"}, {"model_instance_id", "m1"}},
                  lmsDelta("Let me check. "),
                  {{"type", "tool_call.start"}, {"tool", "echo"}, {"provider_info", kEverythingInfo}},
                  {{"type", "tool_call.name"}, {"tool_name", "echo"}, {"provider_info", kEverythingInfo}},
                  {{"type", "tool_call.arguments"},
                   {"tool", "echo"},
                   {"arguments", {{"query", "oslo"}}},
                   {"provider_info", kEverythingInfo}},
                  {{"type", "tool_call.success"},
                   {"tool", "echo"},
                   {"output", json::array({{{"type", "text"}, {"text", "5 °C and snow"}}})},
                   {"provider_info", kEverythingInfo}},
                  lmsDelta("It is 5 °C."),
                  lmsChatEnd("resp_1", json::array({{{"type", "message"}, {"content", "It is 5 °C in Oslo."}}})),
              })));
    const QString id = send(lmStudioSettings());
    // The message after << is evaluated only if the check fails, so the error is read only when
    // there is one.
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(lms.requestCount(QStringLiteral("/api/v1/chat")), 1);

    // The user's server goes with the request for LM Studio to call.
    const json body = chatBody(0);
    // This check is fatal because reading a missing key from a const JSON object is undefined
    // behaviour.
    ASSERT_TRUE(body.contains("integrations"));
    EXPECT_EQ(body["integrations"][0]["type"], "ephemeral_mcp");
    EXPECT_EQ(body["integrations"][0]["server_label"], "Everything");

    const QList<ChatMessage> rows = stored(id);
    // The question, the call, its result and the answer. The rows are read by index below, so a
    // wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 4);
    // Announced by two events, traced once.
    EXPECT_EQ(rows[1].content, QStringLiteral("🔧 MCP call: echo@Everything"));
    EXPECT_EQ(rows[2].role, QStringLiteral("tool"));
    EXPECT_EQ(rows[2].content, QStringLiteral("✅ MCP result (echo): 5 °C and snow"));
    // After the tools ran, the final output replaces what streamed before them.
    EXPECT_EQ(rows[3].content, QStringLiteral("It is 5 °C in Oslo."));
    EXPECT_EQ(rows[3].responseId, QStringLiteral("resp_1"));
    ASSERT_TRUE(rows[3].stats);
    EXPECT_EQ(rows[3].stats->total_output_tokens, 9);
    EXPECT_EQ(rows[3].stats->input_tokens, 40);
    EXPECT_FALSE(rows[3].stats->tokens_estimated);
    // The id is kept on the conversation as well as on the row, so that the next question can
    // continue from it.
    EXPECT_EQ(provider.currentConversation()->lastResponseId, QStringLiteral("resp_1"));
    EXPECT_TRUE(provider.openChat().sessionWarm());
    // Once the reply has ended, the messages in memory must no longer carry temporary ids.
    for (const ChatMessage &m : provider.currentMessages())
        EXPECT_FALSE(m.id.startsWith(QLatin1String("temp_")));
}

TEST_F(ToolLoopLmStudioTest, ALongToolOutputIsCutAndAPluginWithoutIdIsLabelledPlugin)
{
    // 6,000 characters over what is kept: the trace holds the first 24,000 and then a line with an
    // ellipsis. The words in front of the output do not count towards the limit. The output is a
    // plain string here, where the first test sends a list of text parts.
    const std::string longOutput(30000, 'x');
    lms.route("POST", "/api/v1/chat",
              lmsStream(lmsEvents({
                  {{"type", "tool_call.start"}, {"tool", "fetch"}, {"provider_info", {{"type", "plugin"}}}},
                  {{"type", "tool_call.success"}, {"tool", "fetch"}, {"output", longOutput}},
                  lmsDelta("Done."),
                  lmsChatEnd("resp_2"),
              })));
    const QString id = send(lmStudioSettings());
    EXPECT_FALSE(provider.error());
    const QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].content, QStringLiteral("🔧 MCP call: fetch@Plugin"));
    const QString prefix = QStringLiteral("✅ MCP result (fetch): ");
    EXPECT_EQ(rows[2].content, prefix + QString(24000, QLatin1Char('x')) + QStringLiteral("\n…"));
    // The final output is empty, so the streamed text stays.
    EXPECT_EQ(rows[3].content, QStringLiteral("Done."));
}

TEST_F(ToolLoopLmStudioTest, EmptyRepliesAfterServerToolsEndWithTheTextThatExplainsThem)
{
    struct Case {
        const char *name;
        QByteArray stream;
        QString error;
        int rowsStored; // the user's turn and the traces
    };
    const QString outOfTokens = QStringLiteral("MCP tools ran successfully but the model ran out of output tokens "
                                               "before writing a response. Try increasing max tokens in settings.");
    // In the first case three rows remain: the question, the call and its result, with no row for
    // the missing answer. In the second no tool ran, so only the question is stored. An empty
    // error text means the wording is not fixed and is checked by its key words below.
    const std::vector<Case> cases = {
        {"tools ran, no answer",
         lmsEvents({{{"type", "tool_call.start"}, {"tool", "echo"}, {"provider_info", kEverythingInfo}},
                    {{"type", "tool_call.success"}, {"tool", "echo"}, {"output", "ok"}},
                    lmsChatEnd("resp_3")}),
         outOfTokens, 3},
        {"the MCP server could not be reached",
         lmsEvents({{{"type", "error"},
                     {"error",
                      {{"type", "mcp_connection_error"},
                       {"message", "Failed to connect to remote MCP server 'Everything'"}}}},
                    lmsChatEnd("resp_4")}),
         QString(), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lms.clearRequests();
        lms.route("POST", "/api/v1/chat", lmsStream(c.stream));
        const QString id = send(lmStudioSettings());
        // Fatal because the error is read right after.
        ASSERT_TRUE(provider.error());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(*provider.error(), c.error);
        } else {
            // LM Studio's own words about the server, never a claim that tools ran.
            EXPECT_FALSE(provider.error()->contains(QLatin1String("tools ran successfully")))
                << provider.error()->toStdString();
            EXPECT_TRUE(provider.error()->contains(QLatin1String("Everything")) ||
                        provider.error()->contains(QLatin1String("MCP")))
                << provider.error()->toStdString();
        }
        EXPECT_EQ(stored(id).size(), c.rowsStored);
        for (const ChatMessage &m : provider.currentMessages())
            EXPECT_FALSE(m.id.startsWith(QLatin1String("temp_")));
        // The provider is shared by the cases. An error left over from one would satisfy the check
        // for an error in the next, even if that one had none.
        provider.clearError();
    }
}

TEST_F(ToolLoopLmStudioTest, AnExpiredSessionIsResentWithTheWholeHistory)
{
    // Four answers for three questions: the third question is refused with status 400 and sent
    // again, and the last answer is for that second attempt.
    lms.routeSequence(
        "POST", "/api/v1/chat",
        {lmsStream(lmsEvents({lmsDelta("First."), lmsChatEnd("resp_first")})),
         lmsStream(lmsEvents({lmsDelta("Second."), lmsChatEnd("resp_old")})),
         FakeHttpServer::Response::json(
             R"({"error":{"message":"Could not find stored response for previous_response_id resp_old"}})", 400),
         lmsStream(lmsEvents({lmsDelta("Third."), lmsChatEnd("resp_new")}))});
    const QString id = send(lmStudioSettings(), QStringLiteral("First question"));
    // Goes to the conversation that send() opened, so the second request can refer to
    // "resp_first".
    TestUtil::await(provider.sendMessage(QStringLiteral("Second question"), lmStudioSettings(), nullptr, nullptr));
    ASSERT_EQ(provider.currentConversation()->lastResponseId, QStringLiteral("resp_old"));
    TestUtil::await(provider.sendMessage(QStringLiteral("Third question"), lmStudioSettings(), nullptr, nullptr));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(lms.requestCount(QStringLiteral("/api/v1/chat")), 4);
    // A new chat keeps the session its first reply opened.
    EXPECT_EQ(chatBody(1)["previous_response_id"], "resp_first");
    EXPECT_EQ(chatBody(2)["previous_response_id"], "resp_old");
    // The retry goes without the lost id and carries the conversation itself.
    EXPECT_FALSE(chatBody(3).contains("previous_response_id"));
    const json input = chatBody(3)["input"];
    // The history goes as one text, so finding the first question in it shows that earlier turns
    // are included.
    ASSERT_TRUE(input.is_string());
    EXPECT_NE(input.get<std::string>().find("First question"), std::string::npos);
    const QList<ChatMessage> rows = stored(id);
    // Three questions and three answers. The refused attempt must not leave a row of its own or
    // store the third question twice.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[5].content, QStringLiteral("Third."));
    EXPECT_EQ(provider.currentConversation()->lastResponseId, QStringLiteral("resp_new"));
}

TEST_F(ToolLoopLmStudioTest, AModelDroppedAfterTheChatStartedIsTriedOnceMore)
{
    // The failure arrives as an event inside a stream that began normally, not as an HTTP error
    // status, so it is noticed only while the events are read.
    lms.routeSequence("POST", "/api/v1/chat",
                      {lmsStream(lmsEvents({{{"type", "chat.start"}, {"model_instance_id", "m1"}},
                                            {{"type", "error"}, {"error", {{"message", "Model m1 not found"}}}}})),
                       lmsStream(lmsEvents({lmsDelta("Back."), lmsChatEnd("resp_5")}))});
    const QString id = send(lmStudioSettings());
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    // Exactly two requests: the failed one and a single retry, whose answer is stored without an
    // error being shown.
    EXPECT_EQ(lms.requestCount(QStringLiteral("/api/v1/chat")), 2);
    EXPECT_EQ(stored(id).last().content, QStringLiteral("Back."));
}

TEST_F(ToolLoopLmStudioTest, TheHostedSearchGoesToLmStudioWithTheAccountTokenOrNotAtAll)
{
    // Web search on without a preferred SearXNG: the hosted search is the search.
    AppSettings settings = lmStudioSettings();
    // Without the user's own server, the first integration can only be the hosted search, and with
    // no token the whole list must be missing.
    settings.mcpServers.reset();
    settings.enableWebSearch = true;
    settings.preferSearxng = false;
    for (const std::optional<QString> &token :
         {std::optional<QString>(QStringLiteral("id-token-1")), std::optional<QString>()}) {
        SCOPED_TRACE(token.value_or(QStringLiteral("no token")).toStdString());
        // The lambda holds its own copy of the token, so it does not depend on the loop variable.
        AuthToken::setSourceForTests([token] { return token; });
        // Both passes use the same server. Clearing it makes the count of 1 and chatBody(0) refer
        // to this pass.
        lms.clearRequests();
        lms.route("POST", "/api/v1/chat", lmsStream(lmsEvents({lmsDelta("Found it."), lmsChatEnd("resp_6")})));
        const QString id = send(settings);
        EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
        EXPECT_EQ(stored(id).last().content, QStringLiteral("Found it."));
        ASSERT_EQ(lms.requestCount(QStringLiteral("/api/v1/chat")), 1);
        const json body = chatBody(0);
        if (!token) {
            // Without a token the hosted tools are left out, never sent unauthorised.
            EXPECT_FALSE(body.contains("integrations"));
            continue;
        }
        ASSERT_TRUE(body.contains("integrations"));
        const json entry = body["integrations"][0];
        EXPECT_EQ(entry["server_label"], "parvel-search");
        EXPECT_EQ(entry["headers"]["Authorization"], "Bearer id-token-1");
        // JSON arrays compare in order, so the two tools must come in this order and no other may
        // be added.
        EXPECT_EQ(entry["allowed_tools"], json::array({"web_search", "read_url"}));
    }
    // The source is shared by the whole program, so it is reset to keep this token out of later
    // tests.
    AuthToken::setSourceForTests({});
}

TEST_F(ToolLoopLmStudioTest, TheAccountTokenNeverGoesOverPlainHttpToAnotherMachine)
{
    AuthToken::setSourceForTests([] { return std::optional<QString>(QStringLiteral("id-token-2")); });
    AppSettings settings = lmStudioSettings();
    settings.enableWebSearch = true;
    // The hosted tools as a reply's tool loop asks its turn for them.
    ChatTurn turn(ChatProviderTestAccess::turnHost(provider),
                  std::make_shared<ReplySession>(provider.currentConversationId(), QStringLiteral("temp")));
    // What decides is the scheme together with the host. Plain HTTP is accepted for this machine,
    // by address or by name, and refused for others, including those on a private network; HTTPS
    // is accepted for a remote host. The capitals check that the scheme is compared without regard
    // to case.
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("http://127.0.0.1:1234"), true},   {QStringLiteral("http://localhost:1234"), true},
        {QStringLiteral("HTTPS://lms.example.org"), true}, {QStringLiteral("http://192.168.1.20:1234"), false},
        {QStringLiteral("HTTP://10.0.0.5:1234"), false},
    };
    for (const auto &[url, sent] : cases) {
        SCOPED_TRACE(url.toStdString());
        settings.serverUrl = url;
        // Asks the turn directly, so no request to the listed hosts is needed. Only the server URL
        // changes between the cases.
        const json integrations = TestUtil::await(turn.hostedToolIntegrations(false, true, {}, settings));
        // A result that is not an array counts as nothing sent, the same as an empty array.
        EXPECT_EQ(integrations.is_array() && !integrations.empty(), sent) << integrations.dump();
    }
    AuthToken::setSourceForTests({});
}

} // namespace
