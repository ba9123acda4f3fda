/*
 * Checks an LM Studio client: request headers, model listing, error texts, connection tests and
 * the bookkeeping of open streams. The network tests share one path: start a FakeHttpServer, route
 * canned replies, run the client's coroutine through TestUtil::await, then compare the result and
 * often the number of requests the server saw. The header and error-text tests call the client's
 * helpers directly and need no server. The stream tests use static functions, so their counters
 * are shared by the whole process and each of those tests has to bring them back to zero before it
 * ends.
 */
#include "services/lmstudio/LMStudioService.h"
#include "services/http/HttpError.h"
#include "services/http/ServerHttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using Response = FakeHttpServer::Response;

namespace
{

QByteArray clientFixture(const char *name)
{
    return TestUtil::fixture(u"clients/"_s + QString::fromLatin1(name));
}

// Runs a task that is expected to fail and returns the failure's text for comparison. The
// parameter binds only to an rvalue, because T is deduced inside Task<T>; pass the call itself, as
// a task cannot be copied.
template <typename T> QString failureOf(QCoro::Task<T> &&task)
{
    return TestUtil::await(TestUtil::catchFailure(std::move(task)));
}

// One service object is changed step by step here, so the blocks depend on their order: relay
// fields set in one block still apply in the next until they are reset.
TEST(LMStudioHeaders, TokenRelayAndBackendRules)
{
    LMStudioService s;
    const QString local = u"http://localhost:1234"_s;
    // Comparing the whole header set also proves what is absent: an empty token adds no
    // Authorization, and loopback alone adds no back-end name while neither a relay back-end nor a
    // local type is given.
    HttpHeaders h = s._buildHeaders(QString(), local);
    EXPECT_EQ(h, (HttpHeaders{{u"Content-Type"_s, u"application/json"_s}}));

    // The last argument asks for an event stream and adds the Accept header. The expected value
    // has two spaces after "Bearer": one from the scheme, one from the token's own leading blank.
    h = s._buildHeaders(u" tok "_s, u"http://192.168.1.5:1234"_s, std::nullopt, true);
    EXPECT_EQ(h.value(u"Accept"_s), u"text/event-stream"_s);
    EXPECT_EQ(h.value(u"Authorization"_s), u"Bearer  tok "_s); // not trimmed
    EXPECT_FALSE(h.contains(u"X-Parvel-Backend"_s));           // not loopback, no relay

    // Loopback with a free local type names it even without a paired host.
    h = s._buildHeaders(QString(), local, CloudApiType::ollama);
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"ollama"_s);

    s.relayToken = u"pair"_s;
    // The trailing slash is deliberate. The calls below use the same address without it and still
    // have to count as under the relay.
    s.relayUrl = u"https://relay.example/h/abc/"_s;
    s.relayBackend = u"parvelDesktop"_s;
    // Outside the relay: no pairing token; loopback still names the back-end.
    h = s._buildHeaders(QString(), local);
    EXPECT_FALSE(h.contains(u"X-Parvel-Token"_s));
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"parvelDesktop"_s);
    // Under the relay.
    h = s._buildHeaders(QString(), u"https://relay.example/h/abc"_s);
    EXPECT_EQ(h.value(u"X-Parvel-Token"_s), u"pair"_s);
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"parvelDesktop"_s);
    // "abcd" begins with "abc" as a string, so a plain prefix test would send the pairing token to
    // this neighbour. The match has to end at a path boundary, which is why "/h/abc/x" below still
    // belongs to the relay.
    h = s._buildHeaders(QString(), u"https://relay.example/h/abcd"_s); // sibling path
    EXPECT_FALSE(h.contains(u"X-Parvel-Token"_s));
    // Without a relay back-end the type argument picks the name: jan is passed on as "jan", while
    // openai is not and gives "lmStudio".
    s.relayBackend.reset();
    h = s._buildHeaders(QString(), u"https://relay.example/h/abc/x"_s, CloudApiType::openai);
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"lmStudio"_s);
    h = s._buildHeaders(QString(), u"https://relay.example/h/abc"_s, CloudApiType::jan);
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"jan"_s);

    // Extra headers: hop-by-hop names dropped in any case, exact names replace.
    s.extraHeaders = HttpHeaders{{u"HOST"_s, u"x"_s},
                                 {u"Content-Length"_s, u"1"_s},
                                 {u"connection"_s, u"close"_s},
                                 {u"Expect"_s, u"100"_s},
                                 {u"Transfer-Encoding"_s, u"chunked"_s},
                                 {u"Authorization"_s, u"Basic abc"_s},
                                 {u"CF-Access-Client-Id"_s, u"id"_s}};
    // Of the seven extra headers five are dropped, and the extra Authorization takes the place of
    // "Bearer tok". The address is neither loopback nor under the relay, so no X-Parvel header
    // joins the expected set.
    h = s._buildHeaders(u"tok"_s, u"http://10.0.0.2:1234"_s);
    EXPECT_EQ(h, (HttpHeaders{{u"Content-Type"_s, u"application/json"_s},
                              {u"Authorization"_s, u"Basic abc"_s},
                              {u"CF-Access-Client-Id"_s, u"id"_s}}));
}

// Covers which address may receive the API token. The base URL it is scoped to starts unset, then
// names a direct server, then the relay, and each group of checks relies on the value set just
// before it.
TEST(LMStudioHeaders, BearerTokenStaysWithItsServer)
{
    LMStudioService s;
    s.relayToken = u"pair"_s;
    s.relayUrl = u"https://relay.example/h/abc"_s;
    // Unscoped token: never to the relay.
    EXPECT_FALSE(s._buildHeaders(u"tok"_s, u"https://relay.example/h/abc"_s).contains(u"Authorization"_s));
    EXPECT_TRUE(s._buildHeaders(u"tok"_s, u"http://localhost:1234"_s).contains(u"Authorization"_s));
    // Scoped token: only under its own base URL.
    s.apiTokenBaseUrl = u"http://192.168.1.5:1234"_s;
    EXPECT_TRUE(s._buildHeaders(u"tok"_s, u"http://192.168.1.5:1234"_s).contains(u"Authorization"_s));
    EXPECT_FALSE(s._buildHeaders(u"tok"_s, u"http://192.168.1.6:1234"_s).contains(u"Authorization"_s));
    EXPECT_FALSE(s._buildHeaders(u"tok"_s, u"http://192.168.1.5:4321"_s).contains(u"Authorization"_s));
    EXPECT_FALSE(s._buildHeaders(u"tok"_s, u"https://relay.example/h/abc"_s).contains(u"Authorization"_s));
    // Once the token is scoped to the relay address itself, the relay does receive it, unlike the
    // unscoped case at the top.
    s.apiTokenBaseUrl = s.relayUrl;
    EXPECT_TRUE(s._buildHeaders(u"tok"_s, u"https://relay.example/h/abc"_s).contains(u"Authorization"_s));
}

TEST(LMStudioHeaders, LoopbackAndToken)
{
    // Blanks around the address are ignored, and a port is optional.
    EXPECT_TRUE(LMStudioService::_isLoopbackUrl(u" http://127.0.0.1:1234 "_s));
    EXPECT_TRUE(LMStudioService::_isLoopbackUrl(u"http://[::1]:1234"_s));
    EXPECT_TRUE(LMStudioService::_isLoopbackUrl(u"http://localhost"_s));
    EXPECT_FALSE(LMStudioService::_isLoopbackUrl(u"http://127.0.0.2"_s));
    EXPECT_FALSE(LMStudioService::_isLoopbackUrl(u"not a url"_s));
    EXPECT_FALSE(LMStudioService::_hasApiToken(std::nullopt));
    EXPECT_FALSE(LMStudioService::_hasApiToken(QString()));
    // A single blank counts as a token, in line with the header builder, which does not trim it
    // either.
    EXPECT_TRUE(LMStudioService::_hasApiToken(u" "_s));
}

TEST(LMStudioModels, NativeListCostsOneRequestAndCarriesHeaders)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", u"/api/v1/models"_s, Response::json(clientFixture("lmstudio_v1_models.json")));
    LMStudioService s;
    const auto models = TestUtil::await(s.getAvailableModels(u"tok"_s, server.baseUrlString()));
    ASSERT_EQ(models.size(), 3);
    // One request in total means that a native list triggers neither the OpenAI-style list nor the
    // props probe.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.lastRequest().header("authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(server.lastRequest().header("x-parvel-backend"), QByteArray()); // 127.0.0.1 without relay token
}

TEST(LMStudioModels, FallsBackToOpenAiListAndProbesProps)
{
    // One row per server behaviour: "first" answers the native path, "second" is a body served
    // with status 200 on /v1/models, and "props" answers /props. "requests" is the exact total, so
    // an extra or a missing probe fails the row even when the models are right.
    struct Case {
        const char *name;
        Response first;
        QByteArray second;
        Response props;
        int expectedCount;
        bool vision;
        int requests;
    };
    // Example for the 405 row: the native path refuses, /v1/models delivers three models, and
    // /props reports vision, which makes three requests. In the last row the list is empty, so the
    // count stops at two and the 500 waiting on /props is never met.
    const QList<Case> cases = {
        {"v0 data list",
         Response::json(clientFixture("lmstudio_v0_models.json")),
         {},
         Response::withStatus(404),
         2,
         false,
         2},
        {"404 then OpenAI", Response::withStatus(404), clientFixture("openai_models.json"), Response::withStatus(404),
         4, false, 3},
        {"405 then llama.cpp, props says vision", Response::withStatus(405), clientFixture("unsloth_models.json"),
         Response::json(R"({"modalities":{"vision":true}})"), 3, true, 3},
        {"200 without lists", Response::json(R"({"object":"list"})"), clientFixture("llamacpp_models.json"),
         Response::json(R"({"modalities":{"vision":false}})"), 1, false, 3},
        {"empty non-native list makes no props request", Response::withStatus(404), R"({"data":[]})",
         Response::withStatus(500), 0, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row starts the request count at zero. An ASSERT that fails leaves
        // the whole test, not just this row.
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("GET", u"/api/v1/models"_s, c.first);
        server.route("GET", u"/v1/models"_s, Response::json(c.second));
        server.route("GET", u"/props"_s, c.props);
        LMStudioService s;
        const LMStudioModelList list = TestUtil::await(s.fetchAvailableModels(QString(), server.baseUrlString()));
        EXPECT_FALSE(list.failure.has_value());
        const QList<LMStudioModel> &models = list.models;
        EXPECT_EQ(models.size(), c.expectedCount);
        EXPECT_EQ(server.requestCount(), c.requests);
        // The one props answer applies to each model of the list. An empty list skips this loop,
        // so that row rests on the two counts above.
        for (const LMStudioModel &m : models) {
            EXPECT_EQ(m.isVLM(), c.vision) << m.id.toStdString();
        }
    }
}

TEST(LMStudioModels, FailuresCarryOneSentence)
{
    // Both replies are full responses here, because the status of the second one matters as well
    // as its body.
    struct Case {
        const char *name;
        Response first;
        Response second;
        const char *message;
    };
    // A 401, 403 or 500 on the native path ends the attempt, even where /v1/models would answer
    // 200. A 404 moves on; if the second path then gives 401, that is reported, but with a 500
    // there the text still names the first status, 404.
    const QList<Case> cases = {
        {"401 first", Response::json(R"({"error":{"message":"Invalid API key"}})", 401), Response::withStatus(200),
         "Invalid API key"},
        {"403 first, no body", Response::withStatus(403), Response::withStatus(200),
         "Access forbidden. Your API token may not have permission for this operation."},
        {"404 then 401", Response::withStatus(404), Response::withStatus(401),
         "Authentication failed. Check your API token in Settings."},
        {"404 then 500", Response::withStatus(404), Response::withStatus(500), "Failed to load models: 404"},
        {"500 first", Response::withStatus(500), Response::json(R"({"data":[]})"), "Failed to load models: 500"},
        {"relay pairing changed", Response::text("Invalid or missing authentication token", 401),
         Response::withStatus(200),
         "Your computer's pairing changed. Open Share with phone on your computer and scan the new QR code."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("GET", u"/api/v1/models"_s, c.first);
        server.route("GET", u"/v1/models"_s, c.second);
        LMStudioService s;
        // Each row runs through both entry points, the throwing one and the one returning a value,
        // and both must give the same sentence. A change to the wording has to reach both.
        EXPECT_EQ(failureOf(s.getAvailableModels(QString(), server.baseUrlString())), QString::fromUtf8(c.message));
        // The same failure as a value, without an exception.
        const LMStudioModelList list = TestUtil::await(s.fetchAvailableModels(QString(), server.baseUrlString()));
        ASSERT_TRUE(list.failure.has_value());
        EXPECT_EQ(list.failure->message(), QString::fromUtf8(c.message));
        EXPECT_TRUE(list.models.isEmpty());
    }
    // A 200 body that is not JSON fails without a fallback.
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", u"/api/v1/models"_s, Response::text("<html>"));
    LMStudioService s;
    // Only the start of the text is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(failureOf(s.getAvailableModels(QString(), server.baseUrlString())).startsWith(u"Invalid JSON"_s));
    EXPECT_EQ(server.requestCount(), 1);
    // Transport failure passes through with Qt's own text.
    const QString refused =
        failureOf(s.getAvailableModels(QString(), u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort())));
    // The wording comes from Qt, so the check looks for one word in any letter case instead of the
    // full sentence.
    EXPECT_TRUE(refused.contains(u"refused"_s, Qt::CaseInsensitive)) << refused.toStdString();
    // closedPort() is called again and may return another port, so the equality below also
    // requires that the message contains no port number.
    const LMStudioModelList none =
        TestUtil::await(s.fetchAvailableModels(QString(), u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort())));
    ASSERT_TRUE(none.failure.has_value());
    EXPECT_EQ(none.failure->message(), refused);
}

// Calls the parser on hand-made responses, without a server, to fix the order in which it looks
// for a text: the body first, then a sentence chosen by status.
TEST(LMStudioErrors, ParseErrorResponseRules)
{
    struct Case {
        int status;
        const char *reason;
        QByteArray body;
        const char *text;
    };
    // A string in error.message wins, then a string in error, and an error object without a
    // message is flattened to "{code: 7, type: x}". A message that is not a string, such as 5, or
    // a null error falls through to the status. 501 and 504 have no sentence of their own and use
    // the reason phrase.
    const Case cases[] = {
        {400, "Bad Request", R"({"error":{"message":"bad field"}})", "bad field"},
        {200, "OK", R"({"error":"plain text error"})", "plain text error"},
        {418, "Teapot", R"({"error":{"code":7,"type":"x"}})", "{code: 7, type: x}"},
        {500, "Internal Server Error", R"({"error":{"message":5}})",
         "The server returned an error. Try again or restart the server."},
        {400, "Bad Request", R"({"message":"top level"})", "top level"},
        {501, "Not Implemented", "nope", "Server error (501): Not Implemented"},
        {504, "Gateway Timeout", "", "Server error (504): Gateway Timeout"},
        {502, "Bad Gateway", "<html>", "The server is unavailable. Make sure it is running and reachable."},
        {404, "Not Found", R"({"error":null})",
         "Endpoint not found. Check the server URL and that the selected provider is running."},
    };
    for (const Case &c : cases) {
        HttpResponse r;
        r.status = c.status;
        r.reasonPhrase = QString::fromLatin1(c.reason);
        r.body = c.body;
        EXPECT_EQ(LMStudioService::_parseErrorResponse(r), QString::fromUtf8(c.text)) << c.body.constData();
    }
}

TEST(LMStudioConnection, TestOutcomes)
{
    struct Case {
        const char *name;
        Response first;
        Response second;
        ConnectionTestResult expected;
    };
    // A body of "{}" is enough for success, so the status decides here and not the model list. The
    // third value marks an authentication problem: it is set for a 401 on either path and for a
    // 403 on the first. A 403 on the fallback leaves the first status, 404, as the verdict.
    const QList<Case> cases = {
        {"ok", Response::json("{}"), Response::withStatus(500), {true, std::nullopt, false}},
        {"openai fallback ok", Response::withStatus(404), Response::json("{}"), {true, std::nullopt, false}},
        {"401",
         Response::withStatus(401),
         Response::withStatus(200),
         {false, u"Authentication required. Please add your API token in Settings."_s, true}},
        {"405 then 401",
         Response::withStatus(405),
         Response::withStatus(401),
         {false, u"Authentication required. Please add your API token in Settings."_s, true}},
        {"403",
         Response::withStatus(403),
         Response::withStatus(200),
         {false, u"Access forbidden. Check your API token permissions."_s, true}},
        {"404 then 403 judged by the first",
         Response::withStatus(404),
         Response::withStatus(403),
         {false, u"Server returned status 404"_s, false}},
        {"500", Response::withStatus(500), Response::withStatus(200), {false, u"Server returned status 500"_s, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("GET", u"/api/v1/models"_s, c.first);
        server.route("GET", u"/v1/models"_s, c.second);
        LMStudioService s;
        // The address comes first and the token second, the reverse of getAvailableModels. Both
        // are strings, so the compiler does not notice a swap.
        EXPECT_EQ(TestUtil::await(s.testConnection(server.baseUrlString(), QString())), c.expected);
    }
    LMStudioService s;
    const ConnectionTestResult refused =
        TestUtil::await(s.testConnection(u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort()), QString()));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.error->startsWith(u"Connection failed: "_s)) << refused.error->toStdString();
    EXPECT_EQ(refused.toMap().value(u"success"_s), false);
    // The map leaves out authError when it is false instead of storing false, so readers have to
    // treat a missing key as no authentication problem.
    EXPECT_FALSE(refused.toMap().contains(u"authError"_s));
}

TEST(LMStudioConnection, TimesOutAfterFiveSeconds)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The route takes the request but holds back its reply, so only the client's own time limit
    // can end the call. The test therefore really lasts that long.
    Response hang;
    hang.hang = true;
    server.route("GET", u"/api/v1/models"_s, hang);
    LMStudioService s;
    QElapsedTimer timer;
    timer.start();
    const ConnectionTestResult r = TestUtil::await(s.testConnection(server.baseUrlString(), QString()));
    // The lower bound allows a timer that fires slightly early, and the upper one leaves room for
    // a busy machine.
    EXPECT_GE(timer.elapsed(), LMStudioService::kConnectionTestTimeoutMs - 50);
    EXPECT_LT(timer.elapsed(), LMStudioService::kConnectionTestTimeoutMs + 2000);
    EXPECT_EQ(r.error, u"Connection timed out. Make sure LM Studio server is running."_s);
}

// Follows one stream from registration to cancellation, then measures how long the idle wait lasts
// with nothing open.
TEST(LMStudioRegistry, CancelAllClosesOpenStreamsAndWaitIdleReturns)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", u"/v1/chat/completions"_s,
                 Response::stream({"data: {}\n\n", "data: {}\n\n", "data: [DONE]\n\n"}, 2000));

    // The client is counted as soon as this returns, before it has sent anything.
    const auto client = TestUtil::await(LMStudioService::_beginStreamClient());
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 1);
    QNetworkReply *reply = client->start("POST", server.url(u"/v1/chat/completions"_s), {}, "{}");
    // The server must have the request before the cancel. Otherwise the connection might be
    // dropped before it was made, and the server would have no abort to count.
    ASSERT_TRUE(server.waitForRequests(1));
    LMStudioService::cancelAllActiveStreams();
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    // The reply outlives the cancel: it can still be collected and ends as a transport error
    // instead of leaving the caller waiting.
    const HttpResponse r = TestUtil::await(ServerHttpClient::collect(reply));
    EXPECT_TRUE(r.isTransportError());
    // Polled, because the server learns of the closed connection only when the event loop delivers
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.abortedByClient() == 1; }, 3000));
    LMStudioService::_endStreamClient(client); // harmless after cancel-all

    QElapsedTimer timer;
    timer.start();
    TestUtil::await(LMStudioService::waitForStreamsIdle());
    // The wait does not return at once even with no stream open: it includes a short settling
    // pause, which this lower bound protects.
    EXPECT_GE(timer.elapsed(), 140);
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(LMStudioRegistry, WaitsForStreamToEndAndStatusRequestsBeforeStreaming)
{
    const auto client = TestUtil::await(LMStudioService::_beginStreamClient());
    // Fires while the await below runs the event loop, so the stream ends in the middle of the
    // wait.
    QTimer::singleShot(200, [client] { LMStudioService::_endStreamClient(client); });
    QElapsedTimer timer;
    timer.start();
    TestUtil::await(LMStudioService::waitForStreamsIdle());
    // The settling pause starts after the last stream has ended, so both times add up: 200 ms
    // until the end plus at least 140 ms.
    EXPECT_GE(timer.elapsed(), 200 + 140);

    // A running status request holds back the next stream. _beginStreamClient below returns only
    // after the timer has reported the request finished, about 150 ms later; the bound of 140
    // leaves a little slack.
    LMStudioService::_downloadStatusRequestStarted();
    QTimer::singleShot(150, [] { LMStudioService::_downloadStatusRequestFinished(); });
    timer.restart();
    const auto second = TestUtil::await(LMStudioService::_beginStreamClient());
    EXPECT_GE(timer.elapsed(), 140);
    EXPECT_EQ(LMStudioService::activeDownloadStatusRequests(), 0);
    // The first client was ended by the timer, so ending this one returns the shared count to zero
    // for the tests that follow.
    LMStudioService::_endStreamClient(second);
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

} // namespace
