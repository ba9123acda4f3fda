// The relay client against a fake relay on 127.0.0.1: registering the
// session, phone requests through the relay to a local back-end, the
// registration fallback, close codes and back-off, replacing a silent
// socket, messages that are not what they should be, and only safe relay
// addresses. Then the home host service with a relay configured.
#include "HostServiceFixture.h"

#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "desktop/homehost/relay/DesktopRelayClient.h"
#include "support/FakeRelay.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <chrono>

namespace
{

// status stays 0 when the reply carries no HTTP status, for example when the connection is
// refused, so a failed transfer can't pass for a 200 or a 401.
struct RelayPhoneReply {
    int status = 0;
    QByteArray body;
};

// Plays the phone: one blocking GET with the token in its header. qWaitFor keeps the event loop
// turning, which Qt sockets in this thread need to answer it. A timeout is an EXPECT because
// gtest's ASSERT macros can't be used in a function that returns a value; the caller then gets
// whatever status and body had arrived.
RelayPhoneReply relayPhoneGet(const QString &url, const QString &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("X-Parvel-Token", token.toLatin1());
    QNetworkReply *reply = network.get(request);
    EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000));
    RelayPhoneReply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return out;
}

} // namespace

// Puts a relay client between the fake relay and the proxy. A phone's GET goes to the fake relay,
// over the client's socket to HostProxyHandler, through the proxy to lmStudio, and the answer
// comes back the same way as frames, which stay readable in fake.received.
class RelayClientTest : public HostServiceTest
{
protected:
    void SetUp() override
    {
        // Has to come first: the handler below is built on *proxy, which this class doesn't create
        // itself.
        HostServiceTest::SetUp();
        ASSERT_TRUE(fake.listen());
        relayClient = std::make_unique<DesktopRelayClient>();
        client = relayClient.get();
        client->setRelayUrl(fake.wsUrl());
        // Stands in for the real delay. It notes which attempt the client is on and the wait the
        // rule gave, then returns 50 so that retries take milliseconds and not up to 15 seconds.
        client->setBackoffForTesting([this](int attempt, int ruleMs) {
            attempts.append(attempt);
            waits.append(ruleMs);
            return 50;
        });
        handler = std::make_shared<HostProxyHandler>(*proxy, DesktopRelayBackends::defaults, HostChannel::relay());
        client->setHandler(handler);
    }

    // The default token is the one ProxyFixture gives the proxy. The awaited connect can end
    // before the relay is reached, and ends even if it can't be reached, so tests still wait for
    // isConnected() before they rely on the socket.
    void connectClient(const QString &session = QStringLiteral("abcdef0123456789"),
                       const QString &token = QStringLiteral("session-token"))
    {
        TestUtil::await(client->connect(session, token));
    }
    // Counts over all that the fake has received since the test began, so a test that expects 1
    // also proves that no earlier message was answered.
    int pongs() const
    {
        int n = 0;
        for (const nlohmann::ordered_json &m : fake.received)
            if (m.value("type", std::string()) == "pong") ++n;
        return n;
    }

    FakeRelay fake;
    // The fixture's relay client, which the home host service uses too.
    DesktopRelayClient *client = nullptr;
    std::shared_ptr<HostProxyHandler> handler;
    // Attempt numbers start at 0. The entry at an index here belongs to the same reconnect as the
    // entry at that index in waits.
    QList<int> attempts;
    // What the shared back-off rule gave each reconnect.
    QList<int> waits;
};

// The token holds a slash and a plus, characters that can change in a query string if they aren't
// percent-encoded. FullyDecoded turns the codes back, so the comparison is with the token as
// given.
TEST_F(RelayClientTest, RegistersTheSessionAndServesPhonesThroughTheRelay)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"qwen"}]})"));
    connectClient(QStringLiteral("abcdef0123456789"), QStringLiteral("tok/en+1"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return client->isConnected(); }, 10000));
    EXPECT_FALSE(client->isConnecting());
    EXPECT_EQ(fake.lastPath(), QStringLiteral("/ws"));
    EXPECT_EQ(fake.lastQuery().queryItemValue(QStringLiteral("session")), QStringLiteral("abcdef0123456789"));
    EXPECT_EQ(fake.lastQuery().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("tok/en+1"));
    EXPECT_EQ(fake.lastQuery().queryItemValue(QStringLiteral("caps")), QStringLiteral("flow,b64"));

    // The proxy checks the token of relay requests too (the relay is outside).
    proxy->setTokenProvider([] { return QStringLiteral("tok/en+1"); });
    // The /s/ and session part is for the relay alone: the phone asks for
    // /s/abcdef0123456789/v1/models and LM Studio sees /v1/models.
    const QString base = fake.phoneBase() + QStringLiteral("/s/abcdef0123456789");
    const RelayPhoneReply ok = relayPhoneGet(base + QStringLiteral("/v1/models"), QStringLiteral("tok/en+1"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"data":[{"id":"qwen"}]})");
    EXPECT_EQ(lmStudio.lastRequest().path, QStringLiteral("/v1/models"));
    EXPECT_EQ(relayPhoneGet(base + QStringLiteral("/v1/models"), QStringLiteral("wrong")).status, 401);
    // Still 1: the request with the wrong token got its 401 without reaching LM Studio.
    EXPECT_EQ(lmStudio.requestCount(), 1);

    // Image bytes pass as Base64 chunks, whole and in order (the last piece
    // larger than a frame with a 16-bit length holds).
    QByteArray image;
    QList<QByteArray> pieces;
    // Five pieces of 1000 to 1004 bytes, then one of 200,000, well over the 65,535 a 16-bit length
    // can state. The small sizes leave 1, 2, 0, 1 and 2 when divided by 3, so a piece encoded by
    // itself comes out both with and without Base64 padding.
    for (int i = 0; i < 6; ++i) {
        // The bytes start uninitialised, so the loop below must fill the whole piece. Adding i
        // shifts the pattern: piece 0 begins 0, 37, 74 and piece 1 begins 1, 38, 75, so swapped or
        // lost pieces show in the comparison. Values over 127 make it data that isn't plain text.
        QByteArray piece(i < 5 ? 1000 + i : 200000, Qt::Uninitialized);
        for (int k = 0; k < piece.size(); ++k)
            piece[k] = char((k * 37 + i) & 0xff);
        image += piece;
        pieces << piece;
    }
    lmStudio.route("GET", "/image", FakeHttpServer::Response::stream(pieces, 5, "image/png"));
    const RelayPhoneReply picture = relayPhoneGet(base + QStringLiteral("/image"), QStringLiteral("tok/en+1"));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, image);
    int binaryChunks = 0;
    for (const nlohmann::ordered_json &frame : fake.received)
        if (frame.value("type", std::string()) == "response-chunk" &&
            frame.value("encoding", std::string()) == "base64")
            ++binaryChunks;
    // A lower bound, since network reads may join or split the pieces the server wrote; the exact
    // bytes were compared above.
    EXPECT_GE(binaryChunks, 1);
    EXPECT_EQ(lmStudio.requestCount(), 2);

    // A request the relay passes with a wrong token is refused by the proxy.
    fake.send({{"type", "request"},
               {"id", "r9"},
               {"method", "GET"},
               {"path", "/v1/models"},
               {"headers", {{"x-parvel-token", "stolen"}}}});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !fake.framesOf(QStringLiteral("r9")).isEmpty(); }, 10000));
    // The refusal is the first frame for this id, and the count below stays at 2: the models
    // request and the image.
    EXPECT_EQ(fake.framesOf(QStringLiteral("r9"))[0]["status"], 401);
    EXPECT_EQ(lmStudio.requestCount(), 2);
}

// With the fake keeping its "connected" message back, only the fallback can end the connecting
// state. The flag and the timings are set before connecting so that they hold for this socket.
TEST_F(RelayClientTest, ARelayThatNeverSaysConnectedCountsAsRegisteredAfterTheFallback)
{
    fake.sendConnected = false;
    client->setTimingForTesting({12000, 300, 20000, 60000});
    connectClient();
    ASSERT_TRUE(QTest::qWaitFor([this] { return fake.hostConnected(); }, 10000));
    // A ping is answered before registration.
    fake.send({{"type", "ping"}});
    ASSERT_TRUE(QTest::qWaitFor([this] { return pongs() == 1; }, 5000));
    // These two checks need the ping's round trip to finish before the fallback fires. A much
    // shorter fallback would make them fail although the client behaves.
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(client->isConnecting());
    ASSERT_TRUE(QTest::qWaitFor([this] { return client->isConnected(); }, 5000));
    EXPECT_FALSE(client->isConnecting());
}

TEST_F(RelayClientTest, CloseCodesSetTheTextAndTheBackOff)
{
    struct Case {
        int code;
        const char *text;
        // The lowest attempt number the client may go on from after this code. The shared rule
        // already reaches its 15000 ms ceiling at attempt 4, so 4029 and 4003 both wait 15000,
        // while a normal close (1000) starts again at attempt 0 with 1000 ms.
        int atLeast;
        int waitMs;
    };
    const QList<Case> cases{
        {4003,
         "This share session is in use by another connection. Use \"New session\" in Share with phone if this "
         "persists.",
         6, 15000},
        {4029, "Too many connection attempts. Retrying soon.", 4, 15000},
        {1000, nullptr, 0, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        connectClient();
        ASSERT_TRUE(QTest::qWaitFor([this] { return client->isConnected(); }, 10000));
        // The fake counts sockets over all the cases, so the reconnect is measured from here.
        // Clearing both lists makes first() below the entry for this close and not for an earlier
        // one.
        const int accepted = fake.acceptedCount();
        attempts.clear();
        waits.clear();
        fake.closeHost(c.code);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !attempts.isEmpty(); }, 10000));
        EXPECT_GE(attempts.first(), c.atLeast);
        // The wait the client would take is the shared rule's.
        EXPECT_EQ(waits.first(), c.waitMs);
        // A null text means the case makes no claim about lastError(). The text is read before the
        // event loop runs again, so the reconnect can't have changed it yet.
        if (c.text) {
            EXPECT_EQ(client->lastError(), QString::fromUtf8(c.text));
        }
        // The next attempt reconnects by itself.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return fake.acceptedCount() == accepted + 1 && client->isConnected(); }, 10000));
        // Ends the round without a socket. Otherwise the next connectClient(), with the same
        // session and token, would keep the healthy one.
        TestUtil::await(client->disconnect());
    }
}

// A relay that cannot be reached: each failed attempt waits longer, by the
// one back-off rule the rest of the host uses (the client kept a copy of its
// own before).
TEST_F(RelayClientTest, FailedAttemptsWaitAsTheSharedRuleSays)
{
    // Listening and closing again yields a port that was just free, so connecting to it should be
    // refused quickly.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    client->setRelayUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port));
    connectClient();
    // The sixth wait is noted after five have passed. At the rule's own pace that is 1 + 2 + 4 + 8
    // + 15 = 30 seconds, beyond this limit; the fixture's 50 ms makes it fit.
    ASSERT_TRUE(QTest::qWaitFor([this] { return waits.size() >= 6; }, 20000));
    QList<int> expected;
    for (int attempt = 0; attempt < 6; ++attempt)
        expected.append(int(std::chrono::milliseconds(desktopRelayBackoff(attempt)).count()));
    // The list may have grown past six by now, hence mid(). This line fails if the client leaves
    // the shared rule, the next one if the rule itself changes.
    EXPECT_EQ(waits.mid(0, 6), expected);
    EXPECT_EQ(expected, (QList<int>{1000, 2000, 4000, 8000, 15000, 15000}));
    EXPECT_EQ(attempts.mid(0, 6), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(client->isConnected());
}

TEST_F(RelayClientTest, ASilentSocketIsReplacedAndAHealthyOneKept)
{
    connectClient();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client->isConnected(); }, 10000));
    // The same session while healthy: no new socket; a new token: a new one.
    connectClient();
    // Time for an unwanted second socket to reach the fake before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(fake.acceptedCount(), 1);
    // Without force, a healthy connection is left alone and the result is false. The forced call
    // further down replaces it all the same, which gives the third socket.
    EXPECT_FALSE(TestUtil::await(client->reconnectNow(false)));
    connectClient(QStringLiteral("abcdef0123456789"), QStringLiteral("other-token"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return fake.acceptedCount() == 2 && client->isConnected(); }, 10000));

    // Short timings let the heartbeat act within the test; the forced reconnect then opens a
    // socket that runs under them. The last check uses >= because the fake stays silent, so
    // further sockets may be replaced too.
    client->setTimingForTesting({12000, 5000, 100, 400});
    TestUtil::await(client->reconnectNow(true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return fake.acceptedCount() == 3 && client->isConnected(); }, 10000));
    // Nothing arrives: the heartbeat replaces the socket.
    ASSERT_TRUE(QTest::qWaitFor([this] { return fake.acceptedCount() >= 4; }, 10000));
}

TEST_F(RelayClientTest, MessagesThatAreNotWellFormedAreDropped)
{
    connectClient();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client->isConnected(); }, 10000));
    fake.sendText(QStringLiteral("not json"));
    fake.sendText(QStringLiteral("[1,2]"));
    fake.sendText(QStringLiteral(R"({"type":7})"));
    fake.send({{"type", "pause"}});
    fake.send({{"type", "something-new"}});
    // Ids nested 100,000 deep: refused before anything walks them.
    const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
    fake.sendText(QStringLiteral(R"({"type":"request","id":%1,"method":"GET","path":"/v1/models"})").arg(deep));
    fake.sendText(QStringLiteral(R"({"type":"cancel","id":%1})").arg(deep));
    fake.sendText(QStringLiteral(R"({"type":"request","id":[[["x"]]],"method":"GET","path":"/v1/models"})"));
    // A ping in all but one byte: 0xff never occurs in UTF-8, so the message has to be dropped
    // whole.
    fake.sendBinary(QByteArray("{\"type\":\"ping\",\"x\":\"\xff\"}"));
    // The good ping goes last as a marker. A WebSocket keeps messages in order, so its pong shows
    // that the client has got past the bad ones; the wait after it leaves room for a wrong second
    // pong.
    fake.sendBinary(QByteArray(R"({"type":"ping"})"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return pongs() >= 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(pongs(), 1) << "only the UTF-8 binary ping is answered";
    EXPECT_EQ(lmStudio.requestCount(), 0);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(fake.acceptedCount(), 1);
}

TEST_F(RelayClientTest, AfterDisconnectNothingReopensAndFramesAreDropped)
{
    lmStudio.route("GET", "/slow", FakeHttpServer::Response::json("{}"));
    proxy->setTokenProvider([] { return QStringLiteral("session-token"); });
    connectClient();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client->isConnected(); }, 10000));
    TestUtil::await(client->disconnect());
    EXPECT_FALSE(client->isConnected());
    // Six times the 50 ms back-off of the fixture, so a retry would have shown up. The empty
    // attempts list adds that a wanted disconnect doesn't even ask for a wait.
    QTest::qWait(300);
    EXPECT_EQ(fake.acceptedCount(), 1);
    EXPECT_TRUE(attempts.isEmpty());
}

TEST_F(RelayClientTest, OnlySecureRelayAddressesAreUsed)
{
    // wss is accepted for a remote host, plain ws just for this computer's own addresses; another
    // scheme or an empty address is refused.
    const QList<std::pair<const char *, bool>> cases{
        {"wss://relay.example.org", true}, {"ws://relay.example.org", false},    {"ws://127.0.0.1:9000", true},
        {"ws://localhost:9000", true},     {"https://relay.example.org", false}, {"", false}};
    for (const auto &[url, ok] : cases)
        EXPECT_EQ(!DesktopRelayClient::relayUrlProblem(QString::fromLatin1(url)).has_value(), ok) << url;
    // The trailing slash of the address must not double up before ws. The ampersand in the token
    // becomes %26, or the server would read "k" as a parameter of its own.
    EXPECT_EQ(DesktopRelayClient::connectionUrl(QStringLiteral("wss://r.example/"), QStringLiteral("ab cd"),
                                                QStringLiteral("t&k")),
              QStringLiteral("wss://r.example/ws?session=ab%20cd&token=t%26k&caps=flow,b64"));
    // Four characters show only if more follow, so a session of just four is hidden whole. The
    // dots are a fixed four and don't give the length away: here they stand for two characters.
    EXPECT_EQ(DesktopRelayClient::maskedSession(QStringLiteral("abcdef")), QStringLiteral("abcd••••"));
    EXPECT_EQ(DesktopRelayClient::maskedSession(QStringLiteral("abcd")), QStringLiteral("••••"));

    // An unsafe address is never dialled: the token would travel in clear.
    client->setRelayUrl(QStringLiteral("ws://192.0.2.1:9"));
    connectClient();
    // Checked with no wait in between: the refusal comes out of connect itself, not from a failed
    // attempt later.
    EXPECT_FALSE(client->isConnecting());
    EXPECT_TRUE(client->lastError()->contains(QStringLiteral("wss://")));
}

TEST_F(RelayClientTest, TheHostServiceRunsTheRelayAndANewSessionCutsPhonesOff)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
    // A service over this test's relay client.
    TestUtil::await(client->disconnect());
    // Takes the fixture's handler off, so that phone requests below are answered through the
    // service's own set-up.
    client->setHandler({});
    make();
    // After make(), which provides the service, and before setEnabled(), which starts the
    // connection to this address.
    service->setRelayUrlForTesting(fake.wsUrl());
    DesktopHostService &host = *service;
    load();
    TestUtil::await(host.setEnabled(true));
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.isRelayConnected(); }, 10000));
    EXPECT_EQ(host.statusMessage(), QStringLiteral("Connected — phones can use this computer"));
    EXPECT_EQ(host.phoneUrl(), fake.wsUrl().replace(QStringLiteral("ws://"), QStringLiteral("http://")) +
                                   QStringLiteral("/s/") + *host.sessionId());
    QTest::qWait(50);
    EXPECT_EQ(trayHost->argsOf(QStringLiteral("setStatus")).last().value(QStringLiteral("tooltip")),
              QStringLiteral("Parvel Zudu — Sharing with phone"));

    // Copied before the rotation, since afterwards the host hands out the new session and token.
    const QString oldToken = *host.authToken();
    const QString oldBase = fake.phoneBase() + QStringLiteral("/s/") + *host.sessionId();
    EXPECT_EQ(relayPhoneGet(oldBase + QStringLiteral("/v1/models"), oldToken).status, 200);

    TestUtil::await(host.rotateSession());
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.isRelayConnected(); }, 10000));
    EXPECT_EQ(fake.lastQuery().queryItemValue(QStringLiteral("session")), *host.sessionId());
    EXPECT_EQ(relayPhoneGet(oldBase + QStringLiteral("/v1/models"), oldToken).status, 401);
    // Even a relay that passed the old token on gets a refusal from the host.
    fake.send({{"type", "request"},
               {"id", "old"},
               {"method", "GET"},
               {"path", "/v1/models"},
               {"headers", {{"x-parvel-token", oldToken.toStdString()}}}});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !fake.framesOf(QStringLiteral("old")).isEmpty(); }, 10000));
    EXPECT_EQ(fake.framesOf(QStringLiteral("old"))[0]["status"], 401);
    // Just the request made before the rotation reached LM Studio; both later ones were refused on
    // the way.
    EXPECT_EQ(lmStudio.requestCount(), 1);

    TestUtil::await(host.setEnabled(false));
    EXPECT_FALSE(client->isConnected());
    // The client is down as soon as setEnabled() ends, but the fake learns of the close through
    // its socket a little later. Without this wait the last request could meet a host that still
    // seems present. With no host the relay answers 503, not the 401 it gave for an old session
    // while one was connected.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !fake.hostConnected(); }, 10000));
    EXPECT_EQ(relayPhoneGet(oldBase + QStringLiteral("/v1/models"), oldToken).status, 503);
}
