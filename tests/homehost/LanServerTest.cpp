// The LAN HTTPS server with real TLS on 127.0.0.1: a client that accepts only
// the pinned certificate, curl and openssl as outside clients, the peer and
// token checks before any body byte, the body limit, back-pressure on the
// upstream, and a client that goes away.
#include "LanServerFixture.h"

#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "desktop/homehost/proxy/HostResponseSink.h"
#include "services/httpserver/Http1RequestHead.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/LlamaServerPeer.h"
#include "utils/CertificateFingerprint.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>

namespace
{

// Writes an answer of its own, to show how the LAN server turns it into HTTP.
class ScriptedLanHandler : public HostRequestHandler
{
public:
    using Step = std::function<void(HostResponseSink &)>;
    explicit ScriptedLanHandler(QList<Step> script) : m_script(std::move(script)) {}
    QCoro::Task<void> handle(HostRequestMessage, std::shared_ptr<HostResponseSink> sink) override
    {
        for (const Step &step : m_script)
            step(*sink);
        co_return;
    }
    void cancel(const QString &) override {}
    void pause(const QString &) override {}
    void resume(const QString &) override {}
    void cancelAll() override {}

private:
    QList<Step> m_script;
};

} // namespace

TEST_F(LanServerTest, ServesAPinnedClientWithTheCertificateTheIdentityReports)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"m"}]})"));
    startServer();
    ASSERT_TRUE(server->identity());
    const QString pin = server->identity()->fingerprint;
    EXPECT_EQ(server->statusLine(), QStringLiteral("Direct Wi‑Fi: on (192.168.1.5)"));
    EXPECT_EQ(server->lanUrls(), QStringList{QStringLiteral("https://192.168.1.5:%1").arg(*server->port())});

    const LanReply ok = pinnedGet(QStringLiteral("/s/abc/v1/models?x=1"), pin);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"data":[{"id":"m"}]})");
    EXPECT_EQ(lmStudio.lastRequest().path, QStringLiteral("/v1/models"));
    EXPECT_EQ(lmStudio.lastRequest().query, QStringLiteral("x=1"));
    EXPECT_FALSE(lmStudio.lastRequest().hasHeader("x-parvel-token"));

    const LanReply wrongPin = pinnedGet(QStringLiteral("/v1/models"), QString(64, QLatin1Char('0')));
    EXPECT_EQ(wrongPin.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(lmStudio.requestCount(), 1);

    const QString served = shell(QStringLiteral("openssl s_client -connect 127.0.0.1:%1 </dev/null 2>/dev/null | "
                                                "openssl x509 -noout -fingerprint -sha256")
                                     .arg(*server->port()));
    EXPECT_EQ(normalizeFingerprint(served.section(QLatin1Char('='), 1)), pin) << served.toStdString();

    // The same identity after a restart; a new one after a reset.
    TestUtil::await(server->stop());
    EXPECT_EQ(server->statusLine(), QStringLiteral("Direct Wi‑Fi: off — Share with phone is off"));
    startServer();
    EXPECT_EQ(server->identity()->fingerprint, pin);
    TestUtil::await(server->resetIdentity());
    ASSERT_TRUE(server->port());
    EXPECT_NE(server->identity()->fingerprint, pin);
}

TEST_F(LanServerTest, ChecksTokenAndSizeBeforeTheBody)
{
    lmStudio.route("POST", "/v1/echo", [](const FakeHttpServer::Request &r) {
        return FakeHttpServer::Response::text(QByteArray::number(r.body.size()));
    });
    server->setMaxBodyBytesForTesting(1000);
    startServer();
    const QString base = url(QString());
    EXPECT_EQ(curl(base + QStringLiteral("/v1/models")), QStringLiteral("401 51"));
    EXPECT_EQ(curl(QStringLiteral("-H 'x-parvel-token: TOK' ") + base + QStringLiteral("/v1/models")),
              QStringLiteral("401 51"));
    const QString post = QStringLiteral("-H 'x-parvel-token: tok' -H 'Content-Type: text/plain' ");
    EXPECT_EQ(
        curl(post + QStringLiteral("--data-binary @<(head -c 1000 /dev/zero) ") + base + QStringLiteral("/v1/echo")),
        QStringLiteral("200 4"));
    EXPECT_EQ(
        curl(post + QStringLiteral("--data-binary @<(head -c 1001 /dev/zero) ") + base + QStringLiteral("/v1/echo")),
        QStringLiteral("413 32"));
    // Counted as it arrives when no length is announced.
    EXPECT_EQ(curl(post + QStringLiteral("-H 'Transfer-Encoding: chunked' --data-binary @<(head -c 5000 /dev/zero) ") +
                   base + QStringLiteral("/v1/echo")),
              QStringLiteral("413 32"));
    EXPECT_EQ(curl(post + QStringLiteral("-H 'Transfer-Encoding: chunked' --data-binary @<(head -c 600 /dev/zero) ") +
                   base + QStringLiteral("/v1/echo")),
              QStringLiteral("200 3"));
    EXPECT_EQ(lmStudio.requestCount(), 2);

    // Refused on the head alone: the answer comes before any body byte is sent.
    QSslSocket socket;
    const QString pin = server->identity()->fingerprint;
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(socket.peerCertificate().toDer(), pin)) socket.ignoreSslErrors(errors);
    });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(*server->port()));
    ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.isEncrypted(); }, 10000));
    socket.write("POST /v1/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.bytesAvailable() > 0; }, 10000));
    const QByteArray answer = socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 401 ")) << answer.constData();
    EXPECT_TRUE(answer.contains("Connection: close"));
    EXPECT_TRUE(answer.endsWith(R"({"error":"Invalid or missing authentication token"})"));
}

TEST_F(LanServerTest, PeersOutsideTheLocalNetworkAreRefused)
{
    // ::1 is loopback but not a LAN peer: it stands in for a public address.
    server = makeServer(QHostAddress(QHostAddress::LocalHostIPv6));
    startServer();
    EXPECT_EQ(curl(QStringLiteral("-H 'x-parvel-token: tok' https://[::1]:%1/v1/models").arg(*server->port())),
              QStringLiteral("403 37"));
    EXPECT_EQ(lmStudio.requestCount(), 0);
}

TEST_F(LanServerTest, HeadLimitsIdleConnectionsAndKeepAlive)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json("{}"));
    server->setIdleTimeoutForTesting(500);
    startServer();
    const QString base = url(QString());
    const QString big(70 * 1024, QLatin1Char('a'));
    EXPECT_EQ(curl(QStringLiteral("-H 'x-parvel-token: tok' -H 'X-Big: %1' %2/v1/models").arg(big, base)),
              QStringLiteral("431 43"));
    // Two requests on one kept-alive connection.
    EXPECT_EQ(
        shell(QStringLiteral("curl -sk -H 'x-parvel-token: tok' -w '%{num_connects}\\n' -o /dev/null %1/v1/models "
                             "-o /dev/null %1/v1/models")
                  .arg(base)),
        QStringLiteral("1\n0"));
    // A connection that says nothing is closed.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), quint16(*server->port()));
    ASSERT_TRUE(QTest::qWaitFor([&silent] { return silent.state() == QAbstractSocket::ConnectedState; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&silent] { return silent.state() == QAbstractSocket::UnconnectedState; }, 10000));
}

TEST_F(LanServerTest, WritesTheProxysAnswerAsHttp)
{
    using Step = ScriptedLanHandler::Step;
    const Step text = [](HostResponseSink &sink) { sink.text(QStringLiteral("hi")); };
    const Step end = [](HostResponseSink &sink) { sink.end(); };
    const auto fail = [](int status, const char *error) {
        return Step([status, error](HostResponseSink &sink) { sink.fail(status, QString::fromUtf8(error)); });
    };
    struct Case {
        QList<Step> script;
        QString expected; // curl's code and size, or "cut"
    };
    const QList<Case> cases{
        {{text, end}, QStringLiteral("200 2")},
        {{[](HostResponseSink &sink) {
              sink.start(201, {{QStringLiteral("content-length"), QStringLiteral("999")},
                               {QStringLiteral("x-a"), QStringLiteral("b")}});
          },
          end},
         QStringLiteral("201 0")},
        {{fail(503, "nope")}, QStringLiteral("503 16")},
        // A status no HTTP answer has is a failed request.
        {{fail(42, "nope")}, QStringLiteral("502 16")},
        {{}, QStringLiteral("502 46")},
        {{text}, QStringLiteral("cut")},
        {{text, fail(502, "late")}, QStringLiteral("cut")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TestUtil::await(server->stop());
        server = makeServer(QHostAddress(QHostAddress::LocalHost));
        startServer(std::make_shared<ScriptedLanHandler>(c.script));
        const QString result = shell(QStringLiteral("curl -sk -H 'x-parvel-token: tok' -o /dev/null "
                                                    "-w '%{http_code} %{size_download}' %1/x; echo \" $?\"")
                                         .arg(url(QString())));
        if (c.expected == QLatin1String("cut")) {
            EXPECT_FALSE(result.endsWith(QStringLiteral(" 0"))) << result.toStdString();
        } else
            EXPECT_EQ(result, c.expected + QStringLiteral(" 0"));
    }
}

TEST_F(LanServerTest, ASlowReaderPausesTheUpstreamAndAVanishedOneEndsIt)
{
    // 24 MiB of image bytes in 64 KiB pieces.
    QList<QByteArray> pieces;
    QByteArray expected;
    for (int i = 0; i < 384; ++i) {
        QByteArray piece(65536, char('a' + i % 26));
        expected += piece;
        pieces << piece;
    }
    lmStudio.route("GET", "/big", FakeHttpServer::Response::stream(pieces, 0, "image/png"));
    startServer();
    const QString pin = server->identity()->fingerprint;
    QSslSocket socket;
    socket.setReadBufferSize(16 * 1024);
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(socket.peerCertificate().toDer(), pin)) socket.ignoreSslErrors(errors);
    });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(*server->port()));
    ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.isEncrypted(); }, 10000));
    socket.write("GET /big HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor([this] { return handler->pauses > 0; }, 20000)) << "the writer never paused";
    EXPECT_EQ(handler->resumes, 0);
    QTest::qWait(300);
    EXPECT_EQ(handler->resumes, 0);

    // Reading again resumes it, and every byte arrives in order.
    socket.setReadBufferSize(0);
    QByteArray received;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return received.endsWith("0\r\n\r\n");
        },
        60000));
    EXPECT_GE(handler->resumes, 1);
    const qsizetype bodyStart = received.indexOf("\r\n\r\n") + 4;
    QByteArray body;
    for (qsizetype at = bodyStart;;) {
        const qsizetype lineEnd = received.indexOf("\r\n", at);
        const qsizetype size = received.mid(at, lineEnd - at).toLongLong(nullptr, 16);
        if (size == 0) break;
        body += received.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected);

    // A client that goes away mid-stream closes the upstream connection.
    lmStudio.route("GET", "/stream", FakeHttpServer::Response::stream(QList<QByteArray>(100, "data: x\n\n"), 50));
    socket.write("GET /stream HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.readAll().contains("data: x"); }, 10000));
    socket.abort();
    EXPECT_TRUE(QTest::qWaitFor([this] { return handler->cancels > 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return lmStudio.openConnections() == 0; }, 5000));
    EXPECT_EQ(proxy->openRequestCount(), 0);
}

TEST_F(LanServerTest, StatusLinesWhenThePortsAreTaken)
{
    QTcpServer squatter;
    const int port = LlamaServerPeer::freeLoopbackPort();
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(port)));
    server->setPortRangeForTesting(port, port);
    EXPECT_EQ(server->statusLine(), QStringLiteral("Direct Wi‑Fi: off — not started"));
    TestUtil::await(server->start(handler, [] { return QStringLiteral("tok"); }));
    EXPECT_FALSE(server->port());
    EXPECT_EQ(server->statusLine(), QStringLiteral("Direct Wi‑Fi: off — ports %1–%1 are in use").arg(port));
    EXPECT_TRUE(server->lanUrls().isEmpty());
}

TEST(LanRequest, BuildsTheProxysRequestOfAnHttpRequest)
{
    using Headers = QList<std::pair<QString, QString>>;
    const struct {
        const char *head;
        QByteArray body;
        const char *method;
        const char *path;
        Headers headers;
    } cases[] = {
        {"GET /s/abc HTTP/1.1\r\nHost: h\r\n", {}, "GET", "/", {}},
        {"get /s/abc/v1/models?x=1 HTTP/1.1\r\nX-Parvel-Token: t\r\nAccept: a\r\naccept: b\r\nAccept-Encoding: gzip\r\n"
         "Connection: keep-alive\r\nContent-Length: 2\r\n",
         "hi",
         "GET",
         "/v1/models?x=1",
         {{QStringLiteral("accept"), QStringLiteral("a,b")}}},
        {"POST /v1/x%20y HTTP/1.1\r\n", {}, "POST", "/v1/x%20y", {}},
        // What only describes the phone's hop stays here: what its Connection
        // header names, the 100-continue this server answered, and the rest
        // of the hop-by-hop headers.
        {"POST /v1/files HTTP/1.1\r\nConnection: keep-alive, X-Secret\r\nX-Secret: s\r\nExpect: 100-continue\r\n"
         "Keep-Alive: timeout=5\r\nTE: trailers\r\nUpgrade: h2c\r\nX-Kept: k\r\n",
         {},
         "POST",
         "/v1/files",
         {{QStringLiteral("x-kept"), QStringLiteral("k")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        const auto parsed = Http1RequestHead::parse(c.head);
        ASSERT_TRUE(parsed.head);
        const HostRequestMessage request = DesktopLanServer::lanRequest(c.body, *parsed.head, QStringLiteral("lan-1"));
        EXPECT_EQ(request.id, QStringLiteral("lan-1"));
        EXPECT_EQ(request.method, QString::fromUtf8(c.method));
        EXPECT_EQ(request.path, QString::fromUtf8(c.path));
        EXPECT_EQ(request.headers, c.headers);
        EXPECT_EQ(request.body, c.body);
        // A body counts as the text the sync route reads.
        EXPECT_EQ(request.bodyIsText, !c.body.isEmpty());
        EXPECT_FALSE(request.bodyError);
    }
}

// The same through the server to the back-end on 127.0.0.1.
TEST_F(LanServerTest, HeadersOfThePhonesHopDoNotReachTheBackend)
{
    lmStudio.route("POST", "/v1/files", FakeHttpServer::Response::json(R"({"ok":true})"));
    startServer();
    const QString pin = server->identity()->fingerprint;
    QSslSocket phone;
    QObject::connect(&phone, &QSslSocket::sslErrors, &phone, [&phone, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(phone.peerCertificate().toDer(), pin)) phone.ignoreSslErrors(errors);
    });
    phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(*server->port()));
    ASSERT_TRUE(QTest::qWaitFor([&phone] { return phone.isEncrypted(); }, 10000));
    phone.write("POST /v1/files HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\nConnection: X-Secret\r\n"
                "X-Secret: s\r\nExpect: 100-continue\r\nX-Kept: k\r\nContent-Length: 2\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            answer += phone.readAll();
            return answer.contains("100 Continue");
        },
        10000));
    phone.write("hi");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            answer += phone.readAll();
            return answer.contains(R"({"ok":true})");
        },
        10000))
        << answer.constData();
    const FakeHttpServer::Request upstream = lmStudio.lastRequest();
    EXPECT_EQ(upstream.body, "hi");
    EXPECT_EQ(upstream.header("x-kept"), "k");
    EXPECT_FALSE(upstream.hasHeader("x-secret"));
    EXPECT_FALSE(upstream.hasHeader("expect"));
}

// A head whose lines end in a bare line feed never ends the HTTP way: the
// answer is 400 at once, not silence until the idle time-out.
TEST_F(LanServerTest, BareLineFeedsAreRefusedAtOnce)
{
    startServer();
    const QString pin = server->identity()->fingerprint;
    for (const QByteArray &head : {QByteArray("GET /v1/models HTTP/1.1\nHost: x\nx-parvel-token: tok\n\n"),
                                   QByteArray("GET /v1/models HTTP/1.1\r\nHost: x\nx-parvel-token: tok\r\n\r\n"),
                                   QByteArray("GET /v1/models HTTP/1.1\r\nHost: x\r\n\n")}) {
        SCOPED_TRACE(head.toStdString());
        QSslSocket socket;
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, pin](const QList<QSslError> &errors) {
            if (certificateMatchesPin(socket.peerCertificate().toDer(), pin)) socket.ignoreSslErrors(errors);
        });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(*server->port()));
        ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.isEncrypted(); }, 10000));
        socket.write(head);
        // Far below the 120 s idle time-out.
        ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.bytesAvailable() > 0; }, 10000));
        EXPECT_TRUE(socket.readAll().startsWith("HTTP/1.1 400 "));
    }
    EXPECT_EQ(lmStudio.requestCount(), 0);
}

// TLS 1.2 offers forward-secret AEAD suites only; TLS 1.3 is unchanged.
TEST_F(LanServerTest, OnlyAeadSuitesAreOffered)
{
    startServer();
    const auto negotiated = [this](const QString &options) {
        const QString out = shell(QStringLiteral("openssl s_client -connect 127.0.0.1:%1 %2 </dev/null 2>&1 | "
                                                 "grep -m1 -o 'Cipher is [A-Z0-9_()-]*'")
                                      .arg(*server->port())
                                      .arg(options));
        return out.mid(QStringLiteral("Cipher is ").size());
    };
    for (const char *cbc : {"ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA", "ECDHE-ECDSA-AES128-SHA256",
                            "ECDHE-ECDSA-AES256-SHA384", "AES128-SHA"}) {
        EXPECT_EQ(negotiated(QStringLiteral("-tls1_2 -cipher %1").arg(QLatin1String(cbc))), QStringLiteral("(NONE)"))
            << cbc;
    }
    EXPECT_EQ(negotiated(QStringLiteral("-tls1_2")), QStringLiteral("ECDHE-ECDSA-AES128-GCM-SHA256"));
    EXPECT_EQ(negotiated(QStringLiteral("-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305")),
              QStringLiteral("ECDHE-ECDSA-CHACHA20-POLY1305"));
    EXPECT_EQ(negotiated(QStringLiteral("-tls1_3")), QStringLiteral("TLS_AES_128_GCM_SHA256"));
}
