// The shortcut one-shot requests against servers the tests start on
// 127.0.0.1: LM Studio's tools route and chat completions, cloud providers'
// paths, and the server fallback (also against the real llama-server peer).
#include "services/integrations/ShortcutOneShot.h"
#include "services/integrations/OneShotRequests.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace
{

// Sends one-shot prompts to local servers and compares each result as plain text: the trimmed
// reply, or "failed: " and the exception's message. The wrappers below feed a task through this
// coroutine and wait for it, so success and failure fit in one expected column of a table. Some
// tests post a hand-built snapshot to fix the request bodies and the fallback between routes,
// while others start from AppSettings to check which route, token and limits are chosen. The fake
// server records the requests, and a server must be listening before its URL goes into a snapshot
// or settings.
QCoro::Task<QString> shortcutOutcome(QCoro::Task<QString> task)
{
    try {
        co_return co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

// Blocks until the task has ended. The task is moved into the wrapper coroutine, which owns it for
// the whole wait.
QString outcomeOf(QCoro::Task<QString> task)
{
    return TestUtil::await(shortcutOutcome(std::move(task)));
}

// The entry point with fixed prompts. The check mark puts a character outside ASCII into each
// request body, so the text has to survive the encoding.
QString runPrompt(const AppSettings &settings, const std::optional<CloudApiProvider> &provider = std::nullopt)
{
    return outcomeOf(
        ShortcutOneShot::runPrompt(settings, provider, QStringLiteral("Be brief."), QStringLiteral("Hello ✓")));
}

// A snapshot with both routes set, the tools route and chat completions, so a test can see which
// is tried first. Tests that want chat completions alone reset toolsEndpoint.
SiriInferenceSnapshot toolsSnapshot(const FakeHttpServer &server)
{
    SiriInferenceSnapshot snap;
    snap.endpoint = server.url(QStringLiteral("/v1/chat/completions")).toString();
    snap.toolsEndpoint = server.url(QStringLiteral("/api/v1/chat")).toString();
    snap.model = QStringLiteral("m");
    snap.temperature = 0.4;
    // Below the 1024 that the tools route sends, so the two routes can be told apart by their
    // limits.
    snap.maxTokens = 100;
    snap.headers = HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                               {QStringLiteral("Authorization"), QStringLiteral("Bearer t")}};
    snap.integrations = json::array({json{{"type", "plugin"}, {"id", "mcp/search"}}});
    return snap;
}

QString postOneShot(const SiriInferenceSnapshot &snap)
{
    return outcomeOf(ShortcutOneShot::postOpenAiOneShot(snap, QStringLiteral("Sys"), QStringLiteral("User")));
}

// The blanks around the text show that replies are trimmed: the expected result is "from chat".
const QByteArray kChatReply = R"({"choices":[{"message":{"content":" from chat "}}]})";

} // namespace

TEST(ShortcutOneShot, ToolsRouteFirstThenChatCompletions)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(kChatReply));
    const SiriInferenceSnapshot snap = toolsSnapshot(server);

    struct Case {
        const char *name;
        FakeHttpServer::Response tools;
        QString expected;
        int chatRequests;
    };
    // Only two answers lead on to chat completions: a 404, which means that the route is missing,
    // and a reply without an output list. A 500 or an output list without message text is the
    // final result, with no second request. Of the listed outputs only the messages count, so the
    // reasoning "x" does not appear in "Sunny today.".
    const Case cases[] = {
        {"no such route falls back", FakeHttpServer::Response::json(R"({"error":"no"})", 404),
         QStringLiteral("from chat"), 1},
        {"the tools answer", FakeHttpServer::Response::json(R"({"output":[{"type":"reasoning","content":"x"},
            {"type":"message","content":" Sunny "},{"type":"message","content":""},
            {"type":"message","content":"today. "}]})"),
         QStringLiteral("Sunny today."), 0},
        {"other failures are passed on", FakeHttpServer::Response::withStatus(500),
         QStringLiteral("failed: The model server returned HTTP 500."), 0},
        {"no message text", FakeHttpServer::Response::json(R"({"output":[{"type":"tool_call"}]})"),
         QStringLiteral("failed: The model returned an empty reply."), 0},
        {"no output list falls back", FakeHttpServer::Response::json(R"({"result":"?"})"), QStringLiteral("from chat"),
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are cleared for each case, or the counts and front() below would still see
        // those of the case before.
        server.clearRequests();
        server.route("POST", "/api/v1/chat", c.tools);
        EXPECT_EQ(postOneShot(snap), c.expected);
        EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), c.chatRequests);
        ASSERT_GE(server.requestCount(QStringLiteral("/api/v1/chat")), 1);
        // The oldest request is the one to the tools route, also in the cases that go on to chat
        // completions.
        const FakeHttpServer::Request tools = server.requests().front();
        EXPECT_EQ(tools.header("authorization"), "Bearer t");
        // Dumps are compared and ordered_json keeps insertion order, so the order of the fields is
        // fixed too. The snapshot's limit of 100 goes out as 1024 on this route.
        EXPECT_EQ(json::parse(tools.body.toStdString()).dump(),
                  json::parse(R"({"model":"m","input":"User","system_prompt":"Sys",
                    "integrations":[{"type":"plugin","id":"mcp/search"}],"temperature":0.4,
                    "max_output_tokens":1024,"stream":false})")
                      .dump());
    }
    // Relies on the last case in the table being one that falls back, so the last request is a
    // chat completion. Here the limit stays at 100, and the integrations are not sent.
    const json chat = json::parse(server.lastRequest().body.toStdString());
    EXPECT_EQ(chat.dump(), json::parse(R"({"model":"m","messages":[{"role":"system","content":"Sys"},
        {"role":"user","content":"User"}],"temperature":0.4,"max_tokens":100,"stream":false})")
                               .dump());
}

TEST(ShortcutOneShot, ChatCompletionReplyShapes)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    SiriInferenceSnapshot snap = toolsSnapshot(server);
    // Without a tools endpoint the request goes straight to chat completions; the count of 0 at
    // the end holds over all cases, as the requests are not cleared between them.
    snap.toolsEndpoint.reset();
    struct Case {
        const char *name;
        FakeHttpServer::Response response;
        QString expected;
    };
    // A top-level "content" is taken first and trimmed; if it is blank, the first choice is used
    // instead. Content that is not a string, a top-level list and a body that is not JSON all give
    // the same shape error. A 401 is reported by its status before the body matters.
    const Case cases[] = {
        {"top-level content", FakeHttpServer::Response::json(R"({"content":" hi "})"), QStringLiteral("hi")},
        {"blank content then choices",
         FakeHttpServer::Response::json(R"({"content":"  ","choices":[{"message":{"content":" yo "}}]})"),
         QStringLiteral("yo")},
        {"a list", FakeHttpServer::Response::json(R"(["hi"])"),
         QStringLiteral("failed: Unexpected response shape from server.")},
        {"content that is no text", FakeHttpServer::Response::json(R"({"choices":[{"message":{"content":5}}]})"),
         QStringLiteral("failed: Unexpected response shape from server.")},
        {"not JSON", FakeHttpServer::Response::text("oops"),
         QStringLiteral("failed: Unexpected response shape from server.")},
        {"a refusal", FakeHttpServer::Response::json("{}", 401),
         QStringLiteral("failed: The model server returned HTTP 401.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/v1/chat/completions", c.response);
        EXPECT_EQ(postOneShot(snap), c.expected);
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("/api/v1/chat")), 0);
}

TEST(ShortcutOneShot, CloudProvidersUseTheirPaths)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // Answers a POST on any path, so a wrongly built path shows up in the path comparison and not
    // as a failed request.
    server.route("POST", "*", FakeHttpServer::Response::json(kChatReply));
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("cloud");
    settings.maxTokens = 4000;
    // The suffix depends on the provider type: gemini gets /v1beta/openai in front, and zAi has no
    // version part at all. The base URL ends in a slash, which must not be doubled.
    const std::pair<CloudApiType, QString> cases[] = {
        {CloudApiType::gemini, QStringLiteral("/v1beta/openai/chat/completions")},
        {CloudApiType::zAi, QStringLiteral("/chat/completions")},
    };
    for (const auto &[type, path] : cases) {
        CloudApiProvider p;
        p.id = QStringLiteral("p");
        p.name = QStringLiteral("P");
        p.type = type;
        p.baseUrl = server.baseUrlString() + QStringLiteral("/");
        p.selectedModel = QStringLiteral("cm");
        p.apiKey = QStringLiteral("ck");
        server.clearRequests();
        EXPECT_EQ(runPrompt(settings, p), QStringLiteral("from chat"));
        // Exactly one request: a cloud provider gets no attempt on a tools route first.
        ASSERT_EQ(server.requestCount(), 1);
        const FakeHttpServer::Request sent = server.lastRequest();
        EXPECT_EQ(sent.path, path);
        EXPECT_EQ(sent.header("authorization"), "Bearer ck");
        // This machine keeps the settings' own limit.
        EXPECT_EQ(json::parse(sent.body.toStdString())["max_tokens"], 4000);
    }
}

TEST(ShortcutOneShot, ServerFallbackSendsTheToken)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(kChatReply));
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("lmStudio");
    settings.serverUrl = server.baseUrlString() + QStringLiteral("/");
    settings.apiToken = QStringLiteral("secret");
    // The snapshot has a model on this machine; without one the fallback answers.
    settings.selectedModel.reset();
    const QString outcome =
        outcomeOf(ShortcutOneShot::runLmStudioOneShot(settings, QStringLiteral("S"), QStringLiteral("U")));
    EXPECT_EQ(outcome, QStringLiteral("from chat"));
    const FakeHttpServer::Request sent = server.lastRequest();
    EXPECT_EQ(sent.path, QStringLiteral("/v1/chat/completions"));
    EXPECT_EQ(sent.header("authorization"), "Bearer secret");
    const json body = json::parse(sent.body.toStdString());
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][1]["content"], "U");

    // An empty choices list has no reply to return, so it must end as a failure. Only the prefix
    // is checked, as the wording is not the point here.
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(R"({"choices":[]})"));
    EXPECT_TRUE(outcomeOf(ShortcutOneShot::runLmStudioOneShot(settings, QStringLiteral("S"), QStringLiteral("U")))
                    .startsWith(QLatin1String("failed: ")));

    // An address of blanks counts as none, and the message names the missing server instead of an
    // HTTP error.
    settings.serverUrl = QStringLiteral("  ");
    EXPECT_EQ(runPrompt(settings), QStringLiteral("failed: No model server configured."));
}

TEST(ShortcutOneShot, ServerFallbackTrimsTheTokenAndSendsTheSettingsValues)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(kChatReply));
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("lmStudio");
    // Blanks and slashes around the address are removed, so the path below is still exactly
    // /v1/chat/completions.
    settings.serverUrl = QStringLiteral(" ") + server.baseUrlString() + QStringLiteral("// ");
    settings.selectedModel = QStringLiteral("served");
    settings.maxTokens = 77;
    settings.temperature = 0.3;
    struct Case {
        const char *name;
        std::optional<QString> token;
        // Unset means that the header must be missing, not that it may be empty.
        std::optional<QByteArray> authorization;
    };
    // The token is trimmed before use, so " secret\t" goes out as "Bearer secret". A token of
    // blanks is treated like none; otherwise the server would receive "Bearer" with nothing after
    // it.
    const Case cases[] = {
        {"padded token", QStringLiteral(" secret\t"), QByteArray("Bearer secret")},
        {"blank token", QStringLiteral("   "), std::nullopt},
        {"no token", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        settings.apiToken = c.token;
        EXPECT_EQ(outcomeOf(ShortcutOneShot::runLmStudioOneShot(settings, QStringLiteral("S"), QStringLiteral("U"))),
                  QStringLiteral("from chat"));
        ASSERT_EQ(server.requestCount(), 1);
        const FakeHttpServer::Request sent = server.lastRequest();
        EXPECT_EQ(sent.path, QStringLiteral("/v1/chat/completions"));
        // hasHeader is asked in the second branch, because comparing with an empty value could not
        // tell a missing header from an empty one.
        if (c.authorization)
            EXPECT_EQ(sent.header("authorization"), *c.authorization);
        else
            EXPECT_FALSE(sent.hasHeader("authorization"));
        const json body = json::parse(sent.body.toStdString());
        EXPECT_EQ(body["model"], "served");
        // The fallback takes the limit and the temperature from the settings as they are: 77 is
        // not raised.
        EXPECT_EQ(body["max_tokens"], 77);
        EXPECT_EQ(body["temperature"], 0.3);
        EXPECT_EQ(body["stream"], false);
        EXPECT_EQ(body["messages"], json::parse(R"([{"role":"system","content":"S"},{"role":"user","content":"U"}])"));
    }
}

TEST(ShortcutOneShot, OnDeviceWithoutAModelSaysSo)
{
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    // An ID that matches no model leads to the on-device error, not to a request to some server.
    settings.selectedLocalModelId = QStringLiteral("no-such-model");
    EXPECT_EQ(runPrompt(settings), QStringLiteral("failed: ") + ShortcutOneShot::kNoOnDeviceModel);
    AppSettings forced;
    forced.activeProviderKind = QStringLiteral("lmStudio");
    forced.selectedLocalModelId = QStringLiteral("no-such-model");
    // The provider kind asks for a server, but forceOnDevice overrides it, so the result is the
    // same on-device message and not one about a missing server.
    EXPECT_EQ(outcomeOf(ShortcutOneShot::runPrompt(forced, std::nullopt, QStringLiteral("S"), QStringLiteral("U"),
                                                   /*forceOnDevice=*/true)),
              QStringLiteral("failed: ") + ShortcutOneShot::kNoOnDeviceModel);
}

TEST(ShortcutOneShot, RealServerFallback)
{
    // GTEST_SKIP leaves the test at once, so the peer is not started where it cannot run.
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("lmStudio");
    settings.serverUrl = peer.baseUrl().toString();
    // A small limit keeps the generation short; the test needs any reply, not a complete one.
    settings.maxTokens = 16;
    settings.selectedModel = peer.modelAlias();
    // With a model: the chat-completions request; without: the fallback. Replies are random.
    const QString direct = runPrompt(settings);
    // The text cannot be predicted, so the checks are that there is some and that it does not
    // carry the failure prefix from shortcutOutcome.
    EXPECT_FALSE(direct.isEmpty());
    EXPECT_FALSE(direct.startsWith(QLatin1String("failed: "))) << direct.toStdString();
    // The same prompt again without a model name, which a real server must accept for the fallback
    // to work.
    settings.selectedModel.reset();
    const QString fallback = runPrompt(settings);
    EXPECT_FALSE(fallback.startsWith(QLatin1String("failed: "))) << fallback.toStdString();
}
