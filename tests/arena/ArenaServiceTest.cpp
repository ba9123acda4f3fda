// One contestant's answer through the app's clients against servers on 127.0.0.1.
#include "services/arena/ArenaService.h"
#include "ArenaTestSupport.h"
#include "models/ChatStreamChunk.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QHash>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Each test scripts a reply with server.route, sends one contestant through run(), then checks the
// events that came back and the request the server received. The service takes its time from the
// hand-moved clock, so the timing figures are exact numbers rather than ranges.
class ArenaServiceStreams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server has to listen before its base URL is copied into the settings and the
        // provider below. A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(server.listen());
        service.setClock(&clock);
        // The lambda reads the member when it is called and returns a copy, so a test can edit or
        // clear providers after set-up and the next run sees the change.
        service.setProvidersSource([this] { return providers; });
        settings.serverUrl = server.baseUrlString();
        // This token differs from the provider's key below. Both configurations point at the same
        // server, so the authorization header is what shows which one a request used.
        settings.apiToken = QStringLiteral("lm-token");
        // Persona and tool use are on here, so a request without system_prompt, integrations or
        // tools proves that the service removed them, not that they were never set.
        settings.systemPrompt = QStringLiteral("You are a pirate.");
        settings.enableToolUse = true;
        CloudApiProvider local;
        local.id = QStringLiteral("p1");
        local.name = QStringLiteral("Local");
        local.type = CloudApiType::openaiCompatible;
        local.apiKey = QStringLiteral("provider-key");
        // The provider's address carries the /v1 part, while the settings address above is the
        // bare server. Both kinds of contestant still arrive at /v1/chat/completions.
        local.baseUrl = server.baseUrlString() + QStringLiteral("/v1");
        providers = {local};
    }

    // Blocks until the stream has ended and returns its events in order. Locals that a test
    // captures by reference in cancel therefore outlive their use. Without a cancel argument the
    // service gets an empty function.
    QList<ArenaStreamEvent> run(const ArenaContestant &contestant, std::function<bool()> cancel = {})
    {
        return TestUtil::await(collectArenaEvents(
            service.streamContestant(contestant, settings, std::move(cancel), QStringLiteral("Say hi"))));
    }

    // The id p1 has to match the provider made in SetUp, because that entry supplies the address
    // and key. Changing one without the other gives the "not configured" error.
    static ArenaContestant provider(const QString &model = QStringLiteral("tiny-model"))
    {
        return ArenaContestant::fromLocalServerProvider(QStringLiteral("p1"), model, QStringLiteral("ollama"),
                                                        QStringLiteral("c1"), 1u);
    }

    FakeHttpServer server;
    ManualArenaClock clock;
    // Declared after the server and the clock, so it is destroyed before them, and the pointer
    // given to setClock stays valid for its whole life.
    ArenaService service;
    AppSettings settings;
    QList<CloudApiProvider> providers;
};

} // namespace

TEST_F(ArenaServiceStreams, LmStudioLoadCountsApartFromTheFirstToken)
{
    server.route(
        "POST", "/api/v1/chat",
        FakeHttpServer::Response::stream(
            {lmStudioEvent("chat.start", R"({"type":"chat.start","model_instance_id":"qwen-inst-2"})"),
             lmStudioEvent("model_load.start", R"({"type":"model_load.start","model_instance_id":"qwen-inst-2"})"),
             lmStudioEvent("model_load.end", R"({"type":"model_load.end","load_time_seconds":2.0})"),
             lmStudioEvent("reasoning.delta", R"({"type":"reasoning.delta","content":"hmm"})"),
             lmStudioEvent("message.delta", R"({"type":"message.delta","content":"Hello there"})"),
             lmStudioEvent("chat.end", R"({"type":"chat.end","result":{"model_instance_id":"qwen-inst-2",)"
                                       R"("stats":{"tokens_per_second":42.5,"total_output_tokens":17,)"
                                       R"("stop_reason":"eosFound"}}})")},
            1));
    // The moment each event stands for, on the request's own stopwatch.
    const QHash<QString, double> at = {
        {QStringLiteral("chat.start"), 0},        {QStringLiteral("model_load.start"), 0},
        {QStringLiteral("model_load.end"), 2000}, {QStringLiteral("reasoning.delta"), 2300},
        {QStringLiteral("message.delta"), 2500},  {QStringLiteral("chat.end"), 3000}};
    // The service has to read the clock after this call for the figures below to hold: the load
    // then ends at 2000 and the first token comes at 2300. A type missing from the table would
    // give 0 and move the clock back.
    service.backendObserverForTests = [&](const ChatStreamChunk &chunk) { clock.now = at.value(chunk.text("type")); };

    ArenaContestant lm;
    lm.id = QStringLiteral("c1");
    lm.modelId = QStringLiteral("qwen3-8b");
    lm.providerKind = QStringLiteral("lmStudio");
    lm.isReasoningModel = true;
    const QList<ArenaStreamEvent> events = run(lm);

    // Six server events become three: the start and the two load events produce nothing of their
    // own. The size is asserted first because the indexing below relies on it.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].type, ArenaStreamEventType::reasoning);
    EXPECT_EQ(events[1].type, ArenaStreamEventType::delta);
    EXPECT_EQ(events[1].text, QStringLiteral("Hello there"));
    ASSERT_EQ(events[2].type, ArenaStreamEventType::done);
    const ArenaMetrics &m = events[2].metrics;
    // 2300 minus 2000: the wait starts when the model has loaded, and the reasoning delta already
    // counts as the first token. Counted from the request it would be 2300.
    EXPECT_EQ(m.ttftMs, 300);
    // The server's 2.0 seconds in milliseconds. The stopwatch agrees, with the load starting at 0
    // and ending at 2000.
    EXPECT_EQ(m.loadMs, 2000);
    EXPECT_EQ(m.totalMs, 3000);
    // The server's own rate is passed through. One worked out here would differ: 17 tokens over
    // the 0.7 seconds from 2300 to 3000 is about 24.3.
    EXPECT_EQ(m.tokensPerSecond, 42.5);
    EXPECT_EQ(m.outputTokens, 17);
    EXPECT_FALSE(m.tokensEstimated);
    EXPECT_EQ(m.stopReason, QStringLiteral("eosFound"));
    // The instance that answered, as the server names it, which is not the model id that was
    // requested.
    EXPECT_EQ(events[2].modelInstanceId, QStringLiteral("qwen-inst-2"));

    // One prompt, no history kept on the server, the reasoning budget, no persona or tools.
    const json body = json::parse(server.lastRequest().body.toStdString());
    EXPECT_EQ(body["input"], "Say hi");
    EXPECT_EQ(body["model"], "qwen3-8b");
    EXPECT_EQ(body["store"], false);
    // The larger budget follows from isReasoningModel. A contestant without that flag gets 3000,
    // as the provider test below shows.
    EXPECT_EQ(body["max_output_tokens"], 5000);
    EXPECT_FALSE(body.contains("system_prompt"));
    EXPECT_FALSE(body.contains("integrations"));
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer lm-token");
}

TEST_F(ArenaServiceStreams, ProviderStreamWithUsageAndNoPersona)
{
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::stream(
                     {sseData(R"({"choices":[{"index":0,"delta":{"reasoning_content":"think"}}]})"),
                      contentDelta("Ahoy "), contentDelta("friend, here is a fine answer."),
                      sseData(R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":9,"total_tokens":14}})"),
                      "data: [DONE]\n\n"},
                     1));
    int chunk = 0;
    // Counting up before multiplying puts the first chunk at 100 and the usage chunk, the fourth,
    // at 400. The closing [DONE] line must not move the clock, or the total of 400 used below
    // would be wrong.
    service.backendObserverForTests = [&](const ChatStreamChunk &) { clock.now = 100.0 * ++chunk; };

    const QList<ArenaStreamEvent> events = run(provider());
    // One reasoning event, two deltas and the final one. The usage chunk has an empty choices list
    // and adds no event; its numbers appear in the final metrics.
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].type, ArenaStreamEventType::reasoning);
    ASSERT_EQ(events[3].type, ArenaStreamEventType::done);
    const ArenaMetrics &m = events[3].metrics;
    EXPECT_EQ(m.ttftMs, 100); // the reasoning chunk is the first token
    // This is completion_tokens. The prompt's 5 tokens, and so the total of 14, stay out of it.
    EXPECT_EQ(m.outputTokens, 9);
    EXPECT_FALSE(m.tokensEstimated);
    // Nothing in this stream reports a load, so the value is absent rather than 0.
    EXPECT_FALSE(m.loadMs.has_value());
    // 9 tokens over total (400) minus first token (100).
    EXPECT_DOUBLE_EQ(*m.tokensPerSecond, 9 / 0.3);

    const FakeHttpServer::Request request = server.lastRequest();
    EXPECT_EQ(request.header("authorization"), "Bearer provider-key");
    const json body = json::parse(request.body.toStdString());
    EXPECT_EQ(body["model"], "tiny-model");
    EXPECT_EQ(body["max_tokens"], 3000);
    // A persona would appear as a second message, so the count of one is what shows it was
    // dropped.
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(body["messages"][0]["content"], "Say hi");
    EXPECT_FALSE(body.contains("tools"));
    // A local server is asked for its own count, which the figures then use.
    EXPECT_EQ(body["stream_options"], json({{"include_usage", true}}));
}

TEST_F(ArenaServiceStreams, OnlyLocalServersAreAskedForTheirTokenCount)
{
    const auto providerOf = [](CloudApiType type, const QString &url) {
        CloudApiProvider p;
        p.id = QStringLiteral("p");
        p.type = type;
        p.baseUrl = url;
        return p;
    };
    struct Case {
        const char *what;
        QString kind;
        // Empty for the home host, which has no provider entry; the loop below turns that into a
        // null pointer.
        std::optional<CloudApiProvider> provider;
        bool asks;
    };
    // For the openaiCompatible type the address decides: loopback, localhost and a private network
    // address ask, a public host does not. The Mistral row shows that a hosted type is refused
    // even on a loopback address, so the type has to be looked at before the address.
    const QList<Case> cases = {
        {"home host", QStringLiteral("parvelDesktop"), std::nullopt, true},
        {"ollama", QStringLiteral("ollama"), providerOf(CloudApiType::ollama, QStringLiteral("http://127.0.0.1:11434")),
         true},
        {"llama-server on this machine", QStringLiteral("cloud"),
         providerOf(CloudApiType::openaiCompatible, QStringLiteral("http://127.0.0.1:8080/v1")), true},
        {"server on the home network", QStringLiteral("cloud"),
         providerOf(CloudApiType::openaiCompatible, QStringLiteral("http://192.168.1.20:1234/v1")), true},
        {"local name", QStringLiteral("cloud"),
         providerOf(CloudApiType::openaiCompatible, QStringLiteral("http://localhost:8080")), true},
        {"IPv6 loopback", QStringLiteral("cloud"),
         providerOf(CloudApiType::openaiCompatible, QStringLiteral("http://[::1]:8080/v1")), true},
        {"hosted OpenAI-style API", QStringLiteral("cloud"),
         providerOf(CloudApiType::openaiCompatible, QStringLiteral("https://api.example.com/v1")), false},
        {"OpenAI", QStringLiteral("cloud"), providerOf(CloudApiType::openai, QString()), false},
        {"Mistral, even when it points here", QStringLiteral("cloud"),
         providerOf(CloudApiType::mistral, QStringLiteral("http://127.0.0.1:9/v1")), false},
        {"Gemini", QStringLiteral("cloud"), providerOf(CloudApiType::gemini, QString()), false},
    };
    for (const Case &c : cases) {
        // The optional is dereferenced only when it holds a value. The pointer goes into the case
        // itself, which lives longer than the call.
        EXPECT_EQ(ArenaService::asksForUsage(c.kind, c.provider ? &*c.provider : nullptr), c.asks) << c.what;
    }

    // A strict hosted type gets the body a chat sends it, with no usage request.
    providers[0].type = CloudApiType::mistral;
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::stream({contentDelta("Bonjour"), "data: [DONE]\n\n"}, 1));
    // The contestant is now of the cloud kind, but p1 still leads to the local test server, so the
    // request body can be inspected.
    const QList<ArenaStreamEvent> events =
        run(ArenaContestant::cloud(QStringLiteral("p1"), QStringLiteral("m"), QStringLiteral("c"), 1u));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.back().type, ArenaStreamEventType::done);
    // No usage was asked for and none was sent, so the count has to be worked out from the text
    // and marked as an estimate.
    EXPECT_TRUE(events.back().metrics.tokensEstimated);
    EXPECT_FALSE(json::parse(server.lastRequest().body.toStdString()).contains("stream_options"));
}

TEST_F(ArenaServiceStreams, HomeHostUsesTheSettingsServer)
{
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::stream({contentDelta("Hi from home"), "data: [DONE]\n\n"}, 1));
    // No provider id is set. The service has to take address and token from the settings although
    // a provider is configured too.
    ArenaContestant home;
    home.id = QStringLiteral("h");
    home.modelId = QStringLiteral("home-model");
    home.providerKind = QStringLiteral("parvelDesktop");
    const QList<ArenaStreamEvent> events = run(home);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].type, ArenaStreamEventType::done);
    EXPECT_EQ(events[1].metrics.outputTokens, 3); // "Hi from home": 12 characters, estimated
    EXPECT_TRUE(events[1].metrics.tokensEstimated);
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer lm-token");
    const json body = json::parse(server.lastRequest().body.toStdString());
    EXPECT_EQ(body["model"], "home-model");
    // Asking does not guarantee an answer: this server sends no usage, and the count above falls
    // back to the estimate.
    EXPECT_EQ(body["stream_options"]["include_usage"], true);
}

TEST_F(ArenaServiceStreams, FailuresEndWithOneErrorAndNoDone)
{
    struct Case {
        const char *what;
        FakeHttpServer::Response response;
        QString error; // empty: any non-empty text
    };
    FakeHttpServer::Response html = FakeHttpServer::Response::text("<html><body>Login</body></html>");
    // Replaces the whole header list, so the page is declared as HTML instead of an event stream.
    html.headers = {{"Content-Type", "text/html"}};
    // In the first case some text arrives before the failure, so a delta precedes the error and
    // the checks look at the last event. An error object without a message is shown as its JSON
    // text, {"code":500}; one with a message gives just that message.
    const QList<Case> cases = {
        {"error map", FakeHttpServer::Response::stream({contentDelta("Par"), sseData(R"({"error":{"code":500}})")}, 1),
         QStringLiteral(R"({"code":500})")},
        {"error message", FakeHttpServer::Response::stream({sseData(R"({"error":{"message":"out of memory"}})")}, 1),
         QStringLiteral("out of memory")},
        {"web page", html, QString()},
        {"server failure", FakeHttpServer::Response::json(R"({"error":"boom"})", 500), QString()},
    };
    for (const Case &c : cases) {
        server.route("POST", "/v1/chat/completions", c.response);
        const QList<ArenaStreamEvent> events = run(provider());
        ASSERT_FALSE(events.isEmpty()) << c.what;
        EXPECT_EQ(events.back().type, ArenaStreamEventType::error) << c.what;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(events.back().error, c.error) << c.what;
        }
        // For the cases with no expected text this is the only check on the wording: a failure
        // must not reach the user blank.
        EXPECT_FALSE(events.back().error.isEmpty()) << c.what;
        // Looks through the whole list, since a done event sent ahead of the error would escape
        // the check on the last one.
        for (const ArenaStreamEvent &e : events) {
            EXPECT_NE(e.type, ArenaStreamEventType::done) << c.what;
        }
    }

    // Nobody listening at the provider's address.
    providers[0].baseUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(TestUtil::closedPort());
    QList<ArenaStreamEvent> events = run(provider());
    // A refused connection is reported as an event in the stream; no exception reaches the caller.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].type, ArenaStreamEventType::error);

    // A provider deleted since set-up.
    providers.clear();
    events = run(provider());
    ASSERT_EQ(events.size(), 1);
    // The contestant still names p1, which the source no longer returns. That too ends as one
    // error event.
    EXPECT_EQ(events[0].error, QStringLiteral("Cloud provider is not configured. Re-add this model in setup."));
}

TEST_F(ArenaServiceStreams, NullErrorIsNoFailure)
{
    server.route(
        "POST", "/v1/chat/completions",
        FakeHttpServer::Response::stream({sseData(R"({"error":null})"), contentDelta("Fine"), "data: [DONE]\n\n"}, 1));
    const QList<ArenaStreamEvent> events = run(provider());
    // The line with the null error yields no event at all, so what counts is the value under the
    // key and not the presence of the key.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].text, QStringLiteral("Fine"));
    EXPECT_EQ(events[1].type, ArenaStreamEventType::done);
}

TEST_F(ArenaServiceStreams, RepeatingAnswerStopsWithRepetition)
{
    QList<QByteArray> pieces;
    // 400 pieces of six characters, 2400 in all, which is plenty for the repetition to be noticed
    // early.
    for (int i = 0; i < 400; ++i) {
        pieces.append(contentDelta("again "));
    }
    pieces.append("data: [DONE]\n\n");
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream(pieces, 0));
    const QList<ArenaStreamEvent> events = run(provider());
    // At least one delta has to come through before the final event, so the text up to the stop is
    // kept.
    ASSERT_GE(events.size(), 2);
    EXPECT_LT(events.size(), 40); // stopped long before the server's end
    ASSERT_EQ(events.back().type, ArenaStreamEventType::done);
    // The stream carries no stop reason, so this one comes from the service. A repeating answer
    // ends as a normal done event and not as an error.
    EXPECT_EQ(events.back().metrics.stopReason, QStringLiteral("repetition"));
}

TEST_F(ArenaServiceStreams, StoppingEndsWithoutAFinalEvent)
{
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::stream(
                     {contentDelta("One"), contentDelta("Two"), contentDelta("Three"), "data: [DONE]\n\n"}, 5));
    bool stop = false;
    QList<ArenaStreamEvent> events;
    // Asks for the stop while the first chunk is being handled, so the moment does not depend on
    // network timing.
    service.backendObserverForTests = [&](const ChatStreamChunk &) { stop = true; };
    events = run(provider(), [&] { return stop; });
    // The chunk in hand is still delivered, then the stream ends before "Two". Neither done nor
    // error follows, so a caller has to take a bare end as a stop.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].type, ArenaStreamEventType::delta);
}

TEST_F(ArenaServiceStreams, ArenaSettingsClearPersonaToolsAndSetTheBudget)
{
    settings.selectedSystemPromptId = QStringLiteral("persona-1");
    settings.imageGenEnabled = true;
    settings.temperature = 0.3;
    // The settings are left as they were, which is why the same object can be used again for the
    // reasoning budget at the end.
    const AppSettings plain = ArenaService::_arenaSettings(settings, false);
    EXPECT_EQ(plain.maxTokens, 3000);
    EXPECT_TRUE(plain.systemPrompt.isEmpty());
    // The selection has to be absent, not merely an empty id, or a persona could still count as
    // chosen.
    EXPECT_FALSE(plain.selectedSystemPromptId.has_value());
    EXPECT_FALSE(plain.imageGenEnabled);
    EXPECT_FALSE(plain.enableToolUse);
    // Settings unrelated to persona, tools or budget pass through unchanged.
    EXPECT_EQ(plain.temperature, 0.3);
    // The flag chooses the budget, 5000 against 3000. It is the same pair of numbers that the
    // requests above carry.
    EXPECT_EQ(ArenaService::_arenaSettings(settings, true).maxTokens, 5000);
}
