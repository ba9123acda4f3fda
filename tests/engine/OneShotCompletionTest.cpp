// One-shot completion: the answer text of a reply, the request it sends and
// its failures, against the real llama-server peer and a fake server on 127.0.0.1.
#include "providers/chat/OneShotCompletion.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Checks one-shot completion in two ways: its parser is called directly on literal JSON bodies,
// and the whole cloud request is run over HTTP. The helpers build a provider and fixed settings,
// run the coroutine to its end and fold both outcomes into one string, so a single table can
// compare answers and failures alike. The last test keeps one fake server throughout, routes the
// same path again before a new reply and reads back the last recorded request, so the order of its
// steps matters.
CloudApiProvider oneShotServerAt(const QString &baseUrl, std::optional<QString> model)
{
    CloudApiProvider p;
    p.id = QStringLiteral("p1");
    p.name = QStringLiteral("Server");
    p.type = CloudApiType::openaiCompatible;
    p.baseUrl = baseUrl;
    p.selectedModel = std::move(model);
    return p;
}

AppSettings oneShotSettings()
{
    AppSettings s;
    s.activeProviderKind = QStringLiteral("cloud");
    // A quarter is exact in binary floating point, so the number in the sent JSON compares equal
    // to the literal 0.25 that RequestAndFailures expects.
    s.temperature = 0.25;
    s.maxTokens = 16;
    return s;
}

// The answer, or the text of the failure.
QCoro::Task<QString> oneShotOutcome(CloudApiProvider provider, AppSettings settings)
{
    // The co_await stands inside the try, so an exception from the request surfaces here and
    // becomes text. Provider and settings are taken by value because a coroutine keeps its own
    // copies across suspensions, where a reference could outlive its object.
    try {
        co_return co_await OneShotCompletion::cloud(std::move(provider), std::move(settings),
                                                    QStringLiteral("You write JSON."),
                                                    QStringLiteral("Name a colour ✓"));
    } catch (const std::exception &e) {
        // Tests tell a failure from an answer by this prefix alone, so its spelling must match the
        // literals below.
        co_return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

QString oneShot(const CloudApiProvider &provider, const AppSettings &settings)
{
    return TestUtil::await(oneShotOutcome(provider, settings));
}

} // namespace

TEST(OneShotCompletion, TextFromCompletion)
{
    struct Case {
        const char *reply;
        // No value means that the reply holds no usable answer, which differs from an empty
        // string.
        std::optional<QString> text;
    };
    // The rows fix an order of preference. Trimmed message content wins; when it is blank or
    // absent, reasoning text counts only if it holds JSON, so "just thinking" gives nothing while
    // {"a":1} is taken. With "no brace" in reasoning_content, the reasoning field is tried next.
    // Top-level content serves when choices is missing, empty or holds no object, and a body that
    // is not an object gives nothing.
    const Case cases[] = {
        {R"({"choices":[{"message":{"content":"  Hello  "}}]})", QStringLiteral("Hello")},
        {R"({"choices":[{"message":{"content":"  ","reasoning_content":" {\"a\":1} "}}]})",
         QStringLiteral("{\"a\":1}")},
        {R"({"choices":[{"message":{"content":"","reasoning_content":"just thinking"}}]})", std::nullopt},
        {R"({"choices":[{"message":{"reasoning_content":"{\"r\":1}","reasoning":"{\"x\":2}"}}]})",
         QStringLiteral("{\"r\":1}")},
        {R"({"choices":[{"message":{"reasoning_content":"no brace","reasoning":"{\"x\":2}"}}]})",
         QStringLiteral("{\"x\":2}")},
        {R"({"content":" top level "})", QStringLiteral("top level")},
        {R"({"choices":[],"content":"fallback"})", QStringLiteral("fallback")},
        {R"({"choices":["text"],"content":"fallback"})", QStringLiteral("fallback")},
        {R"({"choices":[{"message":{"content":"  "}}],"content":"  "})", std::nullopt},
        {R"(["Hello"])", std::nullopt},
        {R"("Hello")", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OneShotCompletion::textFromCompletion(json::parse(c.reply)), c.text) << c.reply;
    }
}

TEST(OneShotCompletion, AnswersFromARealServer)
{
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    const QString answer = oneShot(oneShotServerAt(peer.baseUrl().toString(), peer.modelAlias()), oneShotSettings());
    // The test model's words are random; what counts is that one came back.
    EXPECT_FALSE(answer.isEmpty());
    // A failure is also a non-empty string here, so the check above would pass on one without this
    // line.
    EXPECT_FALSE(answer.startsWith(QLatin1String("failed: "))) << answer.toStdString();
}

TEST(OneShotCompletion, RequestAndFailures)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    CloudApiProvider provider = oneShotServerAt(server.baseUrlString(), QStringLiteral("m1"));
    provider.apiKey = QStringLiteral("k");
    const AppSettings settings = oneShotSettings();

    struct Case {
        const char *name;
        FakeHttpServer::Response response;
        QString expected; // the answer, or the failure's text
    };
    // The byte E9 is é in Latin-1 but is not valid UTF-8 before a quote, so only a Latin-1 reading
    // gives "café". The backslash that follows also ends the hex escape, which would otherwise
    // take in further hex digits.
    FakeHttpServer::Response latin1 = FakeHttpServer::Response::text("{\"content\":\"caf\xe9\"}");
    latin1.headers = {{"Content-Type", "text/plain"}};
    const std::vector<Case> cases = {
        {"an answer", FakeHttpServer::Response::json(R"({"choices":[{"message":{"content":" Teal ✓ "}}]})"),
         QStringLiteral("Teal ✓")},
        {"a refused key", FakeHttpServer::Response::json(R"({"error":"bad key"})", 401),
         QStringLiteral("failed: The model server returned HTTP 401.")},
        {"a server error", FakeHttpServer::Response::withStatus(503),
         QStringLiteral("failed: The model server returned HTTP 503.")},
        {"reasoning without an answer",
         FakeHttpServer::Response::json(R"({"choices":[{"message":{"content":"","reasoning_content":"hmm"}}]})"),
         QStringLiteral("failed: Empty response from model.")},
        {"a body that is no JSON", FakeHttpServer::Response::json("<html>"),
         QStringLiteral("failed: Empty response from model.")},
        {"text without a charset is Latin-1", latin1, QStringLiteral("café")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is routed anew for each case, so the reply must be set before the request
        // is made.
        server.route("POST", "/v1/chat/completions", c.response);
        EXPECT_EQ(oneShot(provider, settings), c.expected);
    }

    // This is the request of the table's last case; provider and settings stay the same through
    // the loop.
    const FakeHttpServer::Request sent = server.lastRequest();
    EXPECT_EQ(sent.header("authorization"), "Bearer k");
    EXPECT_EQ(sent.header("accept"), "application/json");
    // Objects of ordered_json compare as sequences, so this pins the order of the keys as well as
    // their values, and an extra key would fail too.
    EXPECT_EQ(json::parse(sent.body.toStdString()), json::parse(R"({"model":"m1",
        "messages":[{"role":"system","content":"You write JSON."},{"role":"user","content":"Name a colour ✓"}],
        "temperature":0.25,"max_tokens":16,"stream":false})"));

    // Nothing is sent without a server or a model.
    server.clearRequests();
    EXPECT_EQ(oneShot(oneShotServerAt(QString(), QStringLiteral("m1")), settings),
              QStringLiteral("failed: No server is set up for this provider."));
    EXPECT_EQ(oneShot(oneShotServerAt(server.baseUrlString(), std::nullopt), settings),
              QStringLiteral("failed: No model selected."));
    // The second call had a reachable server, so a count of zero shows that the missing model was
    // noticed before anything was sent.
    EXPECT_EQ(server.requestCount(), 0);
    // The settings' model stands in for a provider without one.
    AppSettings withModel = settings;
    withModel.selectedModel = QStringLiteral(" m2 ");
    // Without this new route the server would still give the table's last reply, "café".
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(R"({"content":"ok"})"));
    EXPECT_EQ(oneShot(oneShotServerAt(server.baseUrlString(), std::nullopt), withModel), QStringLiteral("ok"));
    EXPECT_EQ(json::parse(server.lastRequest().body.toStdString())["model"], "m2");

    // A server that is not there fails with the client's own error.
    const QString refused = oneShot(
        oneShotServerAt(QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()), QStringLiteral("m1")),
        settings);
    EXPECT_TRUE(refused.startsWith(QLatin1String("failed: "))) << refused.toStdString();
    // No HTTP reply arrived, so the message must not speak of a status.
    EXPECT_FALSE(refused.contains(QLatin1String("The model server returned")));
}
