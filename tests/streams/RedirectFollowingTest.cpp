// Redirects of model-server requests, followed one request per hop: the rules
// for the next request, and chains served from 127.0.0.1 whose every answer
// closes its connection (where Qt's own following lost the POST body).
#include "services/http/HttpStreamReader.h"
#include "services/http/RedirectFollowingReply.h"
#include "services/http/ServerHttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

using Response = FakeHttpServer::Response;

// The starting request for the rule tests. Two of its headers carry credentials and two do not,
// and the URL names a port, so a lost port shows up when a relative location is resolved.
HttpHop postHop()
{
    return HttpHop{"POST", QUrl(u"http://box.local:1234/v1/chat/completions"_s),
                   HttpHeaders{{u"Content-Type"_s, u"application/json"_s},
                               {u"Authorization"_s, u"Bearer sk-1"_s},
                               {u"X-Api-Key"_s, u"k-2"_s},
                               {u"Accept"_s, u"text/event-stream"_s}},
                   "{\"model\":\"m\"}"};
}

// Keeps the order of the entries, so comparing the result checks the order of the headers as well
// as which ones are left.
QStringList headerNames(const HttpHeaders &headers)
{
    QStringList names;
    for (const auto &[name, value] : headers.entries())
        names.append(name);
    return names;
}

// One redirect and the request expected after it. The headers field lists the names that should
// remain, in the order postHop() gives them. The name becomes part of the gtest name, so it must
// be unique and made of letters, digits or underscores.
struct HopCase {
    const char *name;
    QByteArray verb;
    int status;
    QByteArray location;
    QByteArray nextVerb;
    QString nextUrl;
    bool keepsBody;
    QStringList headers;
};

// Must stay in the order of postHop(), as the lists are compared element by element.
const QStringList kAll{u"Content-Type"_s, u"Authorization"_s, u"X-Api-Key"_s, u"Accept"_s};

class RedirectHopRules : public ::testing::TestWithParam<HopCase>
{
};

TEST_P(RedirectHopRules, NextRequest)
{
    const HopCase &c = GetParam();
    HttpHop from = postHop();
    from.verb = c.verb;
    // The hop count is 0, so the redirect limit plays no part in these cases.
    const auto next = redirectHop(from, c.status, c.location, 0);
    // Guards the std::get below, which would throw if the redirect had been refused.
    ASSERT_TRUE(std::holds_alternative<HttpHop>(next));
    const HttpHop &hop = std::get<HttpHop>(next);
    EXPECT_EQ(hop.verb, c.nextVerb);
    EXPECT_EQ(hop.url.toString(), c.nextUrl);
    EXPECT_EQ(hop.body, c.keepsBody ? from.body : QByteArray());
    EXPECT_EQ(headerNames(hop.headers), c.headers);
}

// Three rules are mixed here. 307 and 308 keep verb and body, while 303 makes a POST a GET but
// leaves a HEAD alone, and 301 or 302 change a POST but not a PUT. A request that loses its body
// also loses Content-Type, which described it. Credentials depend on the host alone:
// BOX.local:9999 is still box.local, because QUrl lowercases host names, so the key stays, while
// elsewhere.example gets neither Authorization nor X-Api-Key.
INSTANTIATE_TEST_SUITE_P(
    Redirects, RedirectHopRules,
    ::testing::Values(
        HopCase{"TemporaryKeepsThePost", "POST", 307, "/v2/chat", "POST", u"http://box.local:1234/v2/chat"_s, true,
                kAll},
        HopCase{"PermanentKeepsThePost", "POST", 308, "https://box.local/v1/chat/completions", "POST",
                u"https://box.local/v1/chat/completions"_s, true, kAll},
        HopCase{"SeeOtherTurnsThePostIntoAGet",
                "POST",
                303,
                "/done",
                "GET",
                u"http://box.local:1234/done"_s,
                false,
                {u"Authorization"_s, u"X-Api-Key"_s, u"Accept"_s}},
        HopCase{"MovedTurnsOnlyAPostIntoAGet",
                "POST",
                301,
                "/moved",
                "GET",
                u"http://box.local:1234/moved"_s,
                false,
                {u"Authorization"_s, u"X-Api-Key"_s, u"Accept"_s}},
        HopCase{"MovedKeepsAPut", "PUT", 302, "/moved", "PUT", u"http://box.local:1234/moved"_s, true, kAll},
        HopCase{"SeeOtherKeepsAHead", "HEAD", 303, "/h", "HEAD", u"http://box.local:1234/h"_s, true, kAll},
        HopCase{"AnotherPortOfTheSameHostKeepsTheKey", "POST", 307, "http://BOX.local:9999/x", "POST",
                u"http://box.local:9999/x"_s, true, kAll},
        HopCase{"AnotherHostGetsNoCredentials",
                "POST",
                307,
                "http://elsewhere.example/v1",
                "POST",
                u"http://elsewhere.example/v1"_s,
                true,
                {u"Content-Type"_s, u"Accept"_s}}),
    [](const ::testing::TestParamInfo<HopCase> &info) { return std::string(info.param.name); });

TEST(RedirectHopRefusals, UnsafeOrEndlessRedirectsEndTheRequest)
{
    struct Case {
        QString from;
        QByteArray location;
        // The number of redirects already followed before this one.
        int hops;
        QNetworkReply::NetworkError error;
        QString text;
    };
    // The first three cases pass 0 hops, so the limit cannot be what refuses them. The last is a
    // harmless redirect that is refused for its hop count alone.
    const QList<Case> cases{
        {u"https://api.example/v1"_s, "http://api.example/v1", 0, QNetworkReply::InsecureRedirectError,
         u"Insecure redirect"_s},
        {u"http://box.local/v1"_s, "ftp://box.local/v1", 0, QNetworkReply::ProtocolUnknownError,
         u"Protocol \"ftp\" is unknown"_s},
        {u"http://box.local/v1"_s, "file:///etc/passwd", 0, QNetworkReply::ProtocolUnknownError,
         u"Protocol \"file\" is unknown"_s},
        {u"http://box.local/v1"_s, "/v1", RedirectFollowingReply::kMaxRedirects, QNetworkReply::TooManyRedirectsError,
         u"Too many redirects"_s},
    };
    for (const Case &c : cases) {
        HttpHop from = postHop();
        // The insecure case has to start from https, as the rule concerns leaving it. Going from
        // http to https is followed, as PermanentKeepsThePost shows.
        from.url = QUrl(c.from);
        const auto next = redirectHop(from, 307, c.location, c.hops);
        ASSERT_TRUE(std::holds_alternative<RedirectRefusal>(next)) << c.location.toStdString();
        EXPECT_EQ(std::get<RedirectRefusal>(next).error, c.error) << c.location.toStdString();
        EXPECT_EQ(std::get<RedirectRefusal>(next).text, c.text);
    }
    // One hop below the limit is still followed.
    EXPECT_TRUE(
        std::holds_alternative<HttpHop>(redirectHop(postHop(), 307, "/v1", RedirectFollowingReply::kMaxRedirects - 1)));
}

class RedirectChainTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // The default of 307 keeps the POST and its body through the chain. The location may be a path
    // or a full URL.
    static Response to(const QString &location, int status = 307)
    {
        return Response::withStatus(status, "moved").header("Location", location.toUtf8());
    }

    // Sends one header that describes the body and one that carries a key, so a test can tell
    // which of the two a redirect dropped.
    QNetworkReply *post(const QString &path)
    {
        return client.start(
            "POST", server.url(path),
            HttpHeaders{{u"Content-Type"_s, u"application/json"_s}, {u"Authorization"_s, u"Bearer sk-1"_s}},
            "{\"model\":\"m\"}");
    }

    // Declared before the client, so it is destroyed after it and the client's connections close
    // while the server still exists.
    FakeHttpServer server;
    ServerHttpClient client{ServerHttpClient::kServerConnectTimeoutMs};
};

TEST_F(RedirectChainTest, AStreamBehindRedirectsArrivesWithTheBodySentOnEveryHop)
{
    server.route("POST", u"/a"_s, to(u"/b"_s));
    // The first hop gives a relative location and this one an absolute URL, so both forms are
    // resolved in one chain.
    server.route("POST", u"/b"_s, to(server.url(u"/c"_s).toString(), 308));
    server.route("POST", u"/c"_s, Response::stream({"data: one\n\n", "data: two\n\n"}, 5));
    QNetworkReply *reply = post(u"/a"_s);
    int sent = 0;
    // Connected before await() runs the event loop, so no signal from the later hops can be
    // missed.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&sent] { ++sent; });
    // The reply is a parameter and not a capture, because a parameter is copied into the
    // coroutine's frame while this temporary lambda does not have to outlive the call.
    const QStringList lines = TestUtil::await([](QNetworkReply *r) -> QCoro::Task<QStringList> {
        HttpStreamReader stream(r, 0);
        QStringList out;
        if (co_await stream.head() != 200) co_return out;
        while (const std::optional<QString> line = co_await stream.nextLine()) {
            // Each event ends with a blank line, which is dropped here, so two events leave two
            // lines.
            if (!line->isEmpty()) out.append(*line);
        }
        co_return out;
    }(reply));
    EXPECT_EQ(lines, (QStringList{u"data: one"_s, u"data: two"_s}));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // The reply reports the address of the last hop, not the one it was started with.
    EXPECT_EQ(reply->url(), server.url(u"/c"_s));
    EXPECT_EQ(sent, 1); // the caller hears of its request once
    const QList<FakeHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    for (const FakeHttpServer::Request &r : requests) {
        EXPECT_EQ(r.method, "POST") << r.path.toStdString();
        EXPECT_EQ(r.body, "{\"model\":\"m\"}") << r.path.toStdString();
        EXPECT_EQ(r.header("Authorization"), "Bearer sk-1") << r.path.toStdString();
    }
}

TEST_F(RedirectChainTest, SeeOtherFetchesTheAnswerAndAnotherHostGetsNoKey)
{
    FakeHttpServer other;
    ASSERT_TRUE(other.listen());
    QUrl elsewhere = other.url(u"/result"_s);
    // Another port alone would keep the key, so the host name has to differ for the credentials to
    // be dropped.
    elsewhere.setHost(u"localhost"_s); // the same machine under another name
    server.route("POST", u"/job"_s, to(elsewhere.toString(), 303));
    other.route("GET", u"/result"_s, Response::json(R"({"ok":true})"));
    const HttpResponse response = TestUtil::await(ServerHttpClient::collect(post(u"/job"_s)));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    // Stops the test before first() is called on an empty list.
    ASSERT_EQ(other.requests().size(), 1);
    const FakeHttpServer::Request fetched = other.requests().first();
    EXPECT_EQ(fetched.method, "GET");
    EXPECT_TRUE(fetched.body.isEmpty());
    // Authorization is gone because the host changed, Content-Type because the 303 turned the POST
    // into a GET without a body.
    EXPECT_FALSE(fetched.hasHeader("Authorization"));
    EXPECT_FALSE(fetched.hasHeader("Content-Type"));
}

TEST_F(RedirectChainTest, ALoopEndsAtTheLimit)
{
    server.route("*", u"/loop"_s, to(u"/loop"_s));
    const HttpResponse response = TestUtil::await(ServerHttpClient::collect(post(u"/loop"_s)));
    // The last 307 is not handed on as the answer: the refusal gives status 0 and an error text.
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.errorString, u"Too many redirects"_s);
    // The first request is not a redirect, so a limit of n lets n + 1 requests reach the server
    // before the next one is refused.
    EXPECT_EQ(server.requestCount(), RedirectFollowingReply::kMaxRedirects + 1);
}

TEST_F(RedirectChainTest, AnAnswerThatIsNotARedirectPassesThroughWithItsStatusAndBody)
{
    server.route("POST", u"/gone"_s, to(u"/missing"_s));
    server.route("POST", u"/missing"_s, Response::json(R"({"error":"no such model"})", 404));
    server.route("POST", u"/cache"_s, Response::withStatus(304)); // a 3xx that is not followed
    const HttpResponse missing = TestUtil::await(ServerHttpClient::collect(post(u"/gone"_s)));
    // An HTTP error from the last hop still counts as an answer, so its own status and body
    // arrive.
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"no such model"})");
    const HttpResponse cached = TestUtil::await(ServerHttpClient::collect(post(u"/cache"_s)));
    EXPECT_EQ(cached.status, 304);
    // Two requests for /gone and /missing, and one for /cache, whose 304 led to no further
    // request.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(RedirectChainTest, ClosingTheClientMidChainCancelsTheRequest)
{
    server.route("POST", u"/first"_s, to(u"/slow"_s));
    Response slow = Response::json("{}");
    // Holds the answer back long enough for the close to happen while the second hop is still
    // waiting.
    slow.delayMs = 5000;
    server.route("POST", u"/slow"_s, slow);
    QNetworkReply *reply = post(u"/first"_s);
    // Closing on /slow, not on /first, means the redirect has already been followed, so the cancel
    // has to reach the request of the current hop.
    QObject::connect(&server, &FakeHttpServer::requestReceived, &client, [this](const FakeHttpServer::Request &r) {
        if (r.path == u"/slow"_s) client.close();
    });
    const HttpResponse response = TestUtil::await(ServerHttpClient::collect(reply));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.errorString, u"Operation canceled"_s);
    // A cancelled chain must also leave the client's count of open requests.
    EXPECT_EQ(client.openRequests(), 0);
}

} // namespace
