// Phones that go away at the worst moment, on 127.0.0.1: a request sent and
// the connection closed (or reset) at once, so that the server reads the
// request and the end of the connection in one pass and its answer meets a
// socket that is gone. The server must stay up and serve the next phone.
#include "LanServerFixture.h"

#include "services/httpserver/Http1TlsStream.h"

#include <QSslSocket>

#include <sys/socket.h>

namespace
{

// One TLS connection that sends `request` and goes: with a close_notify and
// FIN, or with a reset (SO_LINGER 0), before any answer is read.
void sendAndGo(quint16 port, const QByteArray &request, bool reset)
{
    QSslSocket phone;
    QObject::connect(&phone, &QSslSocket::sslErrors, &phone,
                     [&phone](const QList<QSslError> &errors) { phone.ignoreSslErrors(errors); });
    phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(QTest::qWaitFor([&phone] { return phone.isEncrypted(); }, 20000));
    phone.write(request);
    phone.flush();
    if (reset) {
        const linger now{1, 0};
        ::setsockopt(int(phone.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        phone.abort();
    } else {
        phone.disconnectFromHost();
        EXPECT_TRUE(phone.state() == QAbstractSocket::UnconnectedState || phone.waitForDisconnected(5000));
    }
}

} // namespace

class LanServerPeerGoneTest : public LanServerTest
{
};

TEST_F(LanServerPeerGoneTest, APhoneThatGoesRightAfterItsRequestLeavesTheServerServing)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"m"}]})"));
    startServer();
    const quint16 port = quint16(*server->port());
    const struct {
        const char *what;
        QByteArray request;
        bool reset;
    } cases[] = {
        {"GET, closed", "GET /parvel/host-status HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n", false},
        {"GET, reset", "GET /parvel/host-status HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n", true},
        {"HEAD, closed", "HEAD /parvel/host-status HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n", false},
        {"HEAD, reset", "HEAD /parvel/host-status HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n", true},
        {"proxied GET, reset", "GET /v1/models HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n", true},
    };
    for (const auto &c : cases) {
        // It took 10 to 20 tries on an idle host to hit the moment.
        for (int i = 0; i < 25; ++i)
            sendAndGo(port, c.request, c.reset);
        // The server lives on and answers the next phone.
        const LanReply next = pinnedGet(QStringLiteral("/v1/models"), server->identity()->fingerprint);
        EXPECT_EQ(next.status, 200) << c.what;
        EXPECT_EQ(next.body, R"({"data":[{"id":"m"}]})") << c.what;
    }
    // Every connection is let go once its peer has left.
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, 20000))
        << listener->connectionCount();
}
