// Error chunks and retries of the tool loop against replay servers on
// 127.0.0.1 that answer the first attempt with a failure and the next one
// normally: a refused reasoning setting, thinking that filled the output
// limit, a refused message layout, a stream closed while the prompt was read,
// and the texts of errors no retry applies to.
#include "ChatProviderFixture.h"
#include "providers/chat/ChatProvider.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Writes each event as one server-sent event: its type on the event line, the whole object on the
// data line, then a blank line that ends it. A message.delta thus appears by name in both places.
// dump() without an indent keeps the JSON on one line, as a single data line requires, and an
// event without a type throws.
QByteArray retryLmsEvents(const std::vector<json> &events)
{
    QByteArray out;
    for (const json &e : events) {
        out += "event: " + QByteArray::fromStdString(e.at("type").get<std::string>()) +
               "\ndata: " + QByteArray::fromStdString(e.dump()) + "\n\n";
    }
    return out;
}

// All events travel in one body chunk, and the stream then ends. Leaving out the chat.end event
// therefore gives a stream that was cut short.
FakeHttpServer::Response retryLmsStream(const std::vector<json> &events)
{
    return FakeHttpServer::Response::stream({retryLmsEvents(events)}, 0, "text/event-stream");
}

// Builds the closing event. The given stats are laid over the defaults key by key: passing
// total_output_tokens 100 replaces the 9, while input_tokens stays 40. The output list is left
// empty, so any reply text has to come from the deltas sent before.
json retryLmsEnd(const std::string &responseId, const json &stats = json::object())
{
    json all = {{"input_tokens", 40}, {"total_output_tokens", 9}};
    for (const auto &[key, value] : stats.items())
        all[key] = value;
    return json{{"type", "chat.end"},
                {"result", {{"response_id", responseId}, {"stats", all}, {"output", json::array()}}}};
}

json retryLmsDelta(const std::string &text)
{
    return json{{"type", "message.delta"}, {"content", text}};
}

// What models were found to accept in reasoning settings, kept in memory:
// the app's preferences file belongs to the folder of another test.
QHash<QString, QStringList> &retryReasoningMarks()
{
    // A function-local static lives as long as the process, so marks outlast a single test. Tests
    // that depend on a model being unknown must use a model name of their own.
    static QHash<QString, QStringList> marks;
    return marks;
}

// One fake server plays both kinds of provider, told apart by path: LM Studio's own chat API and
// the OpenAI-style completions. Tests script the failures, send, and then count the requests and
// read their bodies to see whether and how a retry went out.
class ToolLoopRetryTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        ASSERT_TRUE(server.listen());
        // The service is a singleton that outlives the fixture, so the store is set anew before
        // each test, which also replaces the throwing one a test below installs. The callbacks
        // capture nothing and reach the static map, so they stay valid after the fixture is gone.
        // No value means nothing is known about the model, which differs from a saved empty list.
        ReasoningSupportService::instance().setStore(
            {[](const QString &key) -> std::optional<QStringList> {
                 const auto it = retryReasoningMarks().constFind(key);
                 if (it == retryReasoningMarks().constEnd()) return std::nullopt;
                 return *it;
             },
             [](const QString &key, const QStringList &value) { retryReasoningMarks()[key] = value; }});
    }

    // LM Studio's own chat API (the user's MCP server makes it the route),
    // with a model name of its own so remembered reasoning support stays here.
    AppSettings lmStudio(const QString &model)
    {
        AppSettings settings = lmStudioWithMcpServer(server.baseUrlString());
        settings.selectedModel = model;
        return settings;
    }

    // The same server reached over the OpenAI-style route. Reasoning is set to high here too, so a
    // refusal of that setting can be tried on this route.
    AppSettings cloud()
    {
        AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
        settings.enableToolUse = true;
        settings.enableWebSearch = false;
        settings.reasoning = QStringLiteral("high");
        return settings;
    }

    // Counts only requests to the given path, from 0 since the last clearRequests: 0 is the first
    // attempt and 1 its retry. Requests to other paths do not shift the index.
    json chatBody(int index, const char *path = "/api/v1/chat") const
    {
        QList<FakeHttpServer::Request> chats;
        for (const FakeHttpServer::Request &r : server.requests()) {
            if (r.path == QLatin1String(path)) chats.append(r);
        }
        return json::parse(chats.at(index).body.toStdString());
    }

    // Ids starting with temp_ must be gone from the open chat once a send is over, whether it
    // succeeded or failed.
    void expectNoTemporaryReply()
    {
        for (const ChatMessage &m : provider.currentMessages())
            EXPECT_FALSE(m.id.startsWith(QLatin1String("temp_"))) << m.id.toStdString();
    }

    FakeHttpServer server;
};

// The refusal lists the accepted settings in its text, and the choice for the retry is expected to
// follow from that list.
const char *const kUnsupportedReasoning =
    R"({"error":{"message":"Invalid value 'high' for reasoning. Supported settings: 'off', 'on'"}})";

TEST_F(ToolLoopRetryTest, ARefusedReasoningSettingIsRetriedOnceWithOneTheModelAccepts)
{
    AppSettings settings = lmStudio(QStringLiteral("reasoning-refused-model"));
    settings.reasoning = QStringLiteral("high");
    // The sequence gives the refusal to the first request and a normal stream to the second.
    server.routeSequence("POST", "/api/v1/chat",
                         {FakeHttpServer::Response::json(kUnsupportedReasoning, 400),
                          retryLmsStream({retryLmsDelta("Hello."), retryLmsEnd("resp_r1")})});
    const QString id = sendInNewChat(settings, QStringLiteral("Hi"));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(server.requestCount(QStringLiteral("/api/v1/chat")), 2);
    EXPECT_EQ(chatBody(0)["reasoning"], "high");
    // High is not among 'off' and 'on', so the retry uses on, which keeps reasoning enabled.
    // Reading with a default turns a missing field into a plain mismatch.
    EXPECT_EQ(chatBody(1).value("reasoning", std::string()), "on");
    const QList<ChatMessage> rows = storedMessages(id);
    // The user's message and one reply: the refused attempt leaves no row behind.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].content, QStringLiteral("Hello."));
    expectNoTemporaryReply();
}

TEST_F(ToolLoopRetryTest, ARefusedReasoningSettingIsRetriedEvenWhenWhatTheModelAcceptsCannotBeSaved)
{
    // The preferences cannot be written (a full disk): the retry still goes out.
    ReasoningSupportService::instance().setStore(
        {[](const QString &) -> std::optional<QStringList> { return std::nullopt; },
         [](const QString &, const QStringList &) {
             // Thrown while the accepted settings are being saved, so the expectations below hold
             // only if the exception does not end the send.
             throw std::runtime_error("cannot write preferences: No space left on device");
         }});
    struct Case {
        const char *name;
        const char *refusal;
        std::string retried; // the reasoning value of the second request ("" for none)
    };
    // This refusal offers no setting to choose from, so the retry has to leave the field out.
    const char *const noReasoning = R"({"error":{"message":"Model does not expose reasoning configuration."}})";
    for (const Case &c :
         {Case{"accepts off and on", kUnsupportedReasoning, "on"}, Case{"accepts none", noReasoning, ""}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // Each case gets its own model name, so neither can profit from what was learned about the
        // other.
        AppSettings settings = lmStudio(QStringLiteral("unsaved-reasoning-") + QString::fromLatin1(c.name));
        settings.reasoning = QStringLiteral("high");
        server.routeSequence("POST", "/api/v1/chat",
                             {FakeHttpServer::Response::json(c.refusal, 400),
                              retryLmsStream({retryLmsDelta("Hello."), retryLmsEnd("resp_s1")})});
        const QString id = sendInNewChat(settings, QStringLiteral("Hi"));
        EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
        ASSERT_EQ(server.requestCount(QStringLiteral("/api/v1/chat")), 2);
        // An absent field reads as an empty string here, which is how the second case expects it.
        EXPECT_EQ(chatBody(1).value("reasoning", std::string()), c.retried);
        const QList<ChatMessage> rows = storedMessages(id);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].content, QStringLiteral("Hello."));
    }
}

TEST_F(ToolLoopRetryTest, AReasoningErrorIsRetriedOnlyOnceAndNeverForACloudProvider)
{
    struct Case {
        const char *name;
        bool cloud;
        int requests;
    };
    // LM Studio gets the first request and one retry, so 2; the cloud route gets 1. The refusals
    // also differ in form: an error event inside a stream for the first, an HTTP 400 for the
    // second.
    for (const Case &c : {Case{"second refusal in one iteration", false, 2}, Case{"cloud provider", true, 1}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // The error of the previous case has to go first, or the check for an error below could
        // pass on it.
        provider.clearError();
        const char *path = c.cloud ? "/v1/chat/completions" : "/api/v1/chat";
        // The stream says it in its own words each time.
        const FakeHttpServer::Response refusal =
            c.cloud ? FakeHttpServer::Response::json(kUnsupportedReasoning, 400)
                    : retryLmsStream({{{"type", "error"},
                                       {"error", {{"message", "Model does not expose reasoning configuration."}}}}});
        // A fixed route, not a sequence: every request meets the same refusal, so the request
        // count shows where the provider stops by itself.
        server.route("POST", path, refusal);
        AppSettings settings = c.cloud ? cloud() : lmStudio(QStringLiteral("reasoning-twice-model"));
        settings.reasoning = QStringLiteral("high");
        const QString id = sendInNewChat(settings, QStringLiteral("Hi"));
        EXPECT_EQ(server.requestCount(QLatin1String(path)), c.requests);
        ASSERT_TRUE(provider.error());
        EXPECT_TRUE(provider.error()->contains(QLatin1String("reasoning"), Qt::CaseInsensitive))
            << provider.error()->toStdString();
        // Only the user's message is stored; a failed send saves no reply.
        EXPECT_EQ(storedMessages(id).size(), 1);
        expectNoTemporaryReply();
    }
}

TEST_F(ToolLoopRetryTest, ThinkingThatFilledTheOutputLimitIsAskedOnceMoreWithLowEffort)
{
    AppSettings settings = lmStudio(QStringLiteral("deep-thinker"));
    settings.reasoning = QStringLiteral("high");
    settings.maxTokens = 100;
    // All 100 output tokens went into reasoning and the limit is 100 as well, so nothing was left
    // for an answer.
    const json spent = {{"reasoning_output_tokens", 100}, {"total_output_tokens", 100}};
    // The stream carries reasoning but no message.delta, so it ends properly with an empty reply.
    const FakeHttpServer::Response thinkingOnly =
        retryLmsStream({{{"type", "reasoning.delta"}, {"content", "Let me think about this at length"}},
                        retryLmsEnd("resp_t1", spent)});

    // Answered on the retry.
    server.routeSequence("POST", "/api/v1/chat",
                         {thinkingOnly, retryLmsStream({retryLmsDelta("Short answer."), retryLmsEnd("resp_t2")})});
    QString id = sendInNewChat(settings, QStringLiteral("Why?"));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(server.requestCount(QStringLiteral("/api/v1/chat")), 2);
    EXPECT_EQ(chatBody(0)["reasoning"], "high");
    EXPECT_EQ(chatBody(1)["reasoning"], "low");
    // The send succeeded, but with less effort than the user chose, and the provider keeps a
    // notice of that.
    EXPECT_TRUE(provider.thinkingBudgetNotice());
    EXPECT_EQ(storedMessages(id).last().content, QStringLiteral("Short answer."));
    expectNoTemporaryReply();

    // Empty again: no second low-effort retry; the send ends with a text.
    server.clearRequests();
    // From here on every attempt ends in thinking only, so the low-effort retry cannot help
    // either.
    server.route("POST", "/api/v1/chat", thinkingOnly);
    id = sendInNewChat(settings, QStringLiteral("Why?"));
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(chatBody(1)["reasoning"], "low");
    // How many more requests follow is left open; whichever do must stay at low and not go back to
    // high.
    for (int i = 2; i < server.requestCount(QStringLiteral("/api/v1/chat")); ++i)
        EXPECT_EQ(chatBody(i)["reasoning"], "low");
    EXPECT_EQ(storedMessages(id).size(), 1);
    expectNoTemporaryReply();
}

TEST_F(ToolLoopRetryTest, ARefusedMessageLayoutSaysSoAndTheChatForgetsItsServerSession)
{
    const AppSettings settings = lmStudio(QStringLiteral("m1"));
    // The first turn succeeds and gives the chat a response id. The second starts normally and
    // fails inside the stream, so the error arrives as an event and not as an HTTP status.
    server.routeSequence(
        "POST", "/api/v1/chat",
        {retryLmsStream({retryLmsDelta("First."), retryLmsEnd("resp_l1")}),
         retryLmsStream({{{"type", "chat.start"}, {"model_instance_id", "m1"}},
                         {{"type", "error"},
                          {"error",
                           {{"message", "Error rendering prompt with jinja template: \"System message must be at "
                                        "the beginning.\""}}}}})});
    const QString id = sendInNewChat(settings, QStringLiteral("One"));
    // The id must be there first; otherwise the later check that it is gone would prove nothing.
    ASSERT_EQ(provider.currentConversation()->lastResponseId, QStringLiteral("resp_l1"));
    TestUtil::await(provider.sendMessage(QStringLiteral("Two"), settings, nullptr, nullptr));
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(*provider.error(), QStringLiteral("This model rejected the message layout (system message must be "
                                                "first). Try starting a new chat, or disable Pro Search / tools for "
                                                "this turn."));
    // The error is the text for the user, while the detail keeps the server's own words.
    ASSERT_TRUE(provider.errorDetail());
    EXPECT_TRUE(provider.errorDetail()->contains(QLatin1String("System message must be at the beginning")));
    // The next turn sends the whole history instead of the server's copy.
    EXPECT_FALSE(provider.currentConversation()->lastResponseId);
    EXPECT_FALSE(provider.openChat().sessionWarm());
    bool found = false;
    // The stored conversation is checked as well as the open one, since an id left in the database
    // would come back when the chat is loaded again.
    for (const ChatConversation &c : TestUtil::await(db.getAllConversations())) {
        if (c.id != id) continue;
        found = true;
        EXPECT_FALSE(c.lastResponseId);
    }
    // If the chat were missing from the list, the loop would check nothing and pass.
    EXPECT_TRUE(found);
    expectNoTemporaryReply();
}

TEST_F(ToolLoopRetryTest, ErrorsNoRetryAppliesToEndWithTheirOwnText)
{
    struct Case {
        const char *name;
        const char *body;
        QString error;
    };
    // In the first case the whole URL, with its port and path, becomes one [server] mark while the
    // words around it stay. The second expects the same layout text as the LM Studio route,
    // although the server words the problem differently.
    const std::vector<Case> cases = {
        {"a server address is not shown", R"({"error":{"message":"Upstream http://10.1.2.3:8080/v1 refused: busy"}})",
         QStringLiteral("Upstream [server] refused: busy")},
        {"a layout error over the OpenAI protocol",
         R"({"error":{"message":"Unable to generate parser for this template: system message in the middle"}})",
         QStringLiteral("This model rejected the message layout (system message must be first). Try starting a new "
                        "chat, or disable Pro Search / tools for this turn.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider.clearError();
        server.clearRequests();
        server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(c.body, 400));
        const QString id = sendInNewChat(cloud(), QStringLiteral("Hi"));
        // One request: neither error leads to another attempt.
        EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 1);
        ASSERT_TRUE(provider.error());
        EXPECT_EQ(*provider.error(), c.error);
        EXPECT_EQ(storedMessages(id).size(), 1);
        expectNoTemporaryReply();
    }

    // An overflow of a chat without any file never blames a file.
    provider.clearError();
    // Replaces the route of the last case; the message gives 9000 tokens against a limit of 4096.
    server.route(
        "POST", "/v1/chat/completions",
        FakeHttpServer::Response::json(R"({"error":{"message":"context overflow: 9000 tokens > 4096"}})", 400));
    sendInNewChat(cloud(), QStringLiteral("Hi"));
    ASSERT_TRUE(provider.error());
    EXPECT_FALSE(provider.error()->contains(QLatin1String("file"), Qt::CaseInsensitive))
        << provider.error()->toStdString();
}

TEST_F(ToolLoopRetryTest, AStreamClosedWhileThePromptWasReadEndsWithTheContextTextAndNoRetry)
{
    AppSettings settings = lmStudio(QStringLiteral("m1"));
    // This length is expected back in the error text, so the user can see which limit was too
    // small.
    settings.loadContextLength = 4096;
    // The stream stops at half the prompt, with neither an error event nor chat.end. The provider
    // has to conclude from the missing end what happened.
    server.route("POST", "/api/v1/chat",
                 retryLmsStream({{{"type", "prompt_processing.start"}},
                                 {{"type", "prompt_processing.progress"}, {"progress", 0.5}}}));
    const QString id = sendInNewChat(settings, QStringLiteral("A long paste"));
    // Not the empty-reply retry: the server gave up reading, asking again reads the same.
    EXPECT_EQ(server.requestCount(QStringLiteral("/api/v1/chat")), 1);
    ASSERT_TRUE(provider.error());
    // The number may be shown with or without a thousands separator, so both forms pass.
    EXPECT_TRUE(provider.error()->contains(QLatin1String("4096")) || provider.error()->contains(QLatin1String("4,096")))
        << provider.error()->toStdString();
    EXPECT_EQ(storedMessages(id).size(), 1);
    expectNoTemporaryReply();
}

} // namespace
