// The LAN server and peers that are slow, honestly or not, on 127.0.0.1: a
// phone behind a slow network link (a proxy on 127.0.0.1 that passes its
// bytes a few at a time) whose handshake takes longer than the quiet span a
// handshake is allowed, phones whose connections must not be the ones that
// make room at the connection cap, bodies that trickle to hold a place, and a
// phone that reads a large answer slowly.
#include "LanServerFixture.h"

#include "services/httpserver/ConnectionBudget.h"
#include "services/httpserver/Http1TlsStream.h"
#include "support/SlowLink.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// A TLS client that trusts only the pinned certificate.
std::unique_ptr<QSslSocket> pinnedPhone(const QString &pin)
{
    auto phone = std::make_unique<QSslSocket>();
    QSslSocket *raw = phone.get();
    QObject::connect(raw, &QSslSocket::sslErrors, raw, [raw, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(raw->peerCertificate().toDer(), pin)) raw->ignoreSslErrors(errors);
    });
    return phone;
}

const QByteArray kModelsRequest = "GET /v1/models HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n";

// Socket that connects from `from` and says nothing, or sends one byte of a
// ClientHello every `trickleMs` (a handshake that only pretends to move).
class QuietPeer
{
public:
    QuietPeer(const QString &from, quint16 port, int trickleMs = 0)
    {
        m_socket.bind(QHostAddress(from), 0);
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] {
            if (!m_closedAfter) m_closedAfter = m_clock.elapsed();
        });
        m_clock.start();
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (trickleMs > 0) {
            QObject::connect(&m_trickle, &QTimer::timeout, &m_socket, [this] {
                if (m_socket.state() == QAbstractSocket::ConnectedState)
                    m_socket.write(m_sent++ == 0 ? "\x16" : "\x03");
            });
            m_trickle.start(trickleMs);
        }
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Milliseconds from the connect to the server's close; 0 while open.
    qint64 closedAfter() const { return m_closedAfter; }

private:
    QTcpSocket m_socket;
    QTimer m_trickle;
    QElapsedTimer m_clock;
    qint64 m_closedAfter = 0;
    int m_sent = 0;
};

} // namespace

class LanServerSlowPeerTest : public LanServerTest
{
};

// The phone's link passes 500 bytes a second from the phone (its ClientHello
// alone takes about as long as a handshake's base time here) and 4 KB a
// second to it, with 50 ms each way: above the least rate, so its handshake's
// deadline grows as its bytes come and it is served. Sockets that say
// nothing, or send a byte now and then, are closed at the base time: a
// dripped byte moves no deadline.
TEST_F(LanServerSlowPeerTest, AHandshakeThatKeepsMovingKeepsItsPlace)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"m"}]})"));
    constexpr int kBaseMs = 1000;
    ConnectionBudget::Rules rules = ConnectionBudget::lanServer(64);
    rules.handshakeMs = rules.headMs = kBaseMs;
    rules.handshakeMaxMs = rules.headMaxMs = 10 * kBaseMs;
    rules.handshakeMinRate = rules.headMinRate = 250;
    server->setBudgetRulesForTesting(rules);
    startServer();
    const quint16 port = quint16(*server->port());
    SlowLink link(port, {25, 50}, {200, 50});
    ASSERT_TRUE(link.listen());

    QuietPeer silent(QStringLiteral("127.0.0.2"), port);
    QuietPeer pretender(QStringLiteral("127.0.0.3"), port, 300);

    std::unique_ptr<QSslSocket> phone = pinnedPhone(server->identity()->fingerprint);
    QElapsedTimer took;
    took.start();
    QObject::connect(phone.get(), &QSslSocket::encrypted, phone.get(), [&phone] { phone->write(kModelsRequest); });
    phone->connectToHostEncrypted(QStringLiteral("127.0.0.1"), link.port());
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            answer += phone->readAll();
            return answer.contains(R"({"data":[{"id":"m"}]})") || phone->state() == QAbstractSocket::UnconnectedState;
        },
        30000))
        << "after " << took.elapsed() << " ms";
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.constData();
    EXPECT_EQ(lmStudio.requestCount(), 1);

    EXPECT_GT(took.elapsed(), kBaseMs) << "the link was not slow enough to show anything";
    // The silent socket and the one that sends a byte now and then both went
    // at the base time, long before the most a moving handshake may take.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.closedAfter() > 0 && pretender.closedAfter() > 0; },
                                rules.handshakeMaxMs + 10000));
    EXPECT_LT(silent.closedAfter(), 4 * kBaseMs);
    EXPECT_LT(pretender.closedAfter(), 4 * kBaseMs) << "a byte now and then moved the deadline";
}

// A host too busy to come to a phone's connection for longer than a
// handshake, or a first head, may take: the budget's clock does not run
// while the host's event loop does not, and the phone's bytes that wait at
// the socket are read before any deadline is judged, so the phone is served.
// The phone is curl in a process of its own, whose bytes keep coming while
// this thread is held.
TEST_F(LanServerSlowPeerTest, APhoneTheBusyHostCameToLateIsServed)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"m"}]})"));
    constexpr int kQuietMs = 1000;
    ConnectionBudget::Rules rules = ConnectionBudget::lanServer(64);
    rules.handshakeMs = rules.headMs = kQuietMs;
    rules.handshakeMaxMs = rules.headMaxMs = 2 * kQuietMs;
    server->setBudgetRulesForTesting(rules);
    startServer();
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);
    bool secured = false;
    QObject::connect(listener, &Http1TlsListener::secured, listener, [&secured] { secured = true; });
    const struct {
        const char *when;
        bool afterHandshake;
    } cases[] = {{"while the handshake runs", false}, {"before the first head is read", true}};
    for (const auto &c : cases) {
        secured = false;
        const int before = lmStudio.requestCount();
        QProcess phone;
        // -k: curl has no pin option for a self-signed certificate.
        phone.start(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                             QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                                             QStringLiteral("x-parvel-token: tok"), url(QStringLiteral("/v1/models"))});
        ASSERT_TRUE(phone.waitForStarted()) << c.when;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c.afterHandshake ? secured : listener->connectionCount() == 1; }, 20000))
            << c.when;
        // The host is busy elsewhere: nothing on this thread runs for a few
        // quiet spans (a span of time is what this case is about).
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kQuietMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return phone.state() == QProcess::NotRunning; }, 30000)) << c.when;
        EXPECT_EQ(QString::fromUtf8(phone.readAllStandardOutput()), QStringLiteral("200")) << c.when;
        EXPECT_EQ(lmStudio.requestCount(), before + 1) << c.when;
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, 10000)) << c.when;
    }
}

// At the connection cap, newcomers from other addresses take the places of
// the oldest connections without a finished head of the address that holds
// the most places, however recently those sent a byte: six quiet sockets of
// one peer go one by one, and none of the phone's three handshakes on their
// way over a slow link.
TEST_F(LanServerSlowPeerTest, ConnectionsOnTheirWayAreNotTheOnesThatMakeRoom)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
    constexpr int kPhoneConnections = 3;
    constexpr int kQuiet = 6;
    constexpr int kNewcomers = 3;
    ConnectionBudget::Rules rules = ConnectionBudget::lanServer(kPhoneConnections + kQuiet);
    rules.reserve = 0;
    server->setBudgetRulesForTesting(rules);
    startServer();
    const quint16 port = quint16(*server->port());
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);
    std::vector<std::unique_ptr<QuietPeer>> quiet;
    for (int i = 0; i < kQuiet; ++i)
        quiet.push_back(std::make_unique<QuietPeer>(QStringLiteral("127.0.1.1"), port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == kQuiet; }, 10000));

    // Three handshakes over a slow link, all of them under way at once, each
    // phone sending its request as soon as its handshake is done.
    SlowLink link(port, {25, 50}, {200, 50});
    ASSERT_TRUE(link.listen());
    std::vector<std::unique_ptr<QSslSocket>> phones;
    for (int i = 0; i < kPhoneConnections; ++i) {
        phones.push_back(pinnedPhone(server->identity()->fingerprint));
        QSslSocket *phone = phones.back().get();
        QObject::connect(phone, &QSslSocket::encrypted, phone, [phone] { phone->write(kModelsRequest); });
        phone->connectToHostEncrypted(QStringLiteral("127.0.0.1"), link.port());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == kPhoneConnections + kQuiet; }, 10000));
    // Newcomers while the table is full: each takes the place of the oldest
    // quiet socket, none that of the phone.
    std::vector<std::unique_ptr<QuietPeer>> newcomers;
    for (int i = 0; i < kNewcomers; ++i) {
        newcomers.push_back(std::make_unique<QuietPeer>(QStringLiteral("127.0.2.%1").arg(i + 1), port));
        ASSERT_TRUE(QTest::qWaitFor([&] { return quiet[std::size_t(i)]->closedAfter() > 0; }, 10000)) << i;
    }
    int answered = 0;
    for (auto &phone : phones) {
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                answer += phone->readAll();
                return answer.contains("\r\n\r\n") || phone->state() != QAbstractSocket::ConnectedState;
            },
            30000));
        answered += answer.startsWith("HTTP/1.1 200 ") ? 1 : 0;
    }
    EXPECT_EQ(answered, kPhoneConnections);
    EXPECT_EQ(lmStudio.requestCount(), kPhoneConnections);
}

// Phones that have shown the token and then send their bodies a few bytes
// at a time hold no place for long: answered 408 and closed once a span has
// passed below the least rate, while an honest slow upload beside them (many
// times that rate) goes through whole.
TEST_F(LanServerSlowPeerTest, ABodyTooSlowToBeAnUploadIsAnsweredAndClosed)
{
    lmStudio.route("POST", "/v1/files", FakeHttpServer::Response::json(R"({"ok":true})"));
    constexpr int kSpanMs = 500;
    ConnectionBudget::Rules rules = ConnectionBudget::lanServer();
    rules.bodyMinRate = 2000;
    rules.bodyRateSpanMs = kSpanMs;
    server->setBudgetRulesForTesting(rules);
    startServer();
    const QString pin = server->identity()->fingerprint;
    const quint16 port = quint16(*server->port());
    const auto head = [](qint64 length) -> QByteArray {
        return QByteArray("POST /v1/files HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\nContent-Type: "
                          "application/octet-stream\r\nContent-Length: ") +
               QByteArray::number(length) + "\r\n\r\n";
    };

    struct Sender {
        std::unique_ptr<QSslSocket> socket;
        QTimer timer;
        QByteArray body;
        qsizetype sent = 0;
        QByteArray answer;
    };
    const auto start = [&](Sender &sender, qsizetype size, int piece, int everyMs) {
        sender.socket = pinnedPhone(pin);
        sender.body = QByteArray(size, 'b');
        QSslSocket *socket = sender.socket.get();
        QObject::connect(socket, &QSslSocket::encrypted, socket, [&sender, socket, head, piece, everyMs] {
            socket->write(head(sender.body.size()));
            QObject::connect(&sender.timer, &QTimer::timeout, socket, [&sender, socket, piece] {
                if (sender.sent >= sender.body.size()) return;
                socket->write(sender.body.mid(sender.sent, piece));
                sender.sent += piece;
            });
            sender.timer.start(everyMs);
        });
        QObject::connect(socket, &QSslSocket::readyRead, socket,
                         [&sender, socket] { sender.answer += socket->readAll(); });
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    };
    std::vector<std::unique_ptr<Sender>> tricklers;
    for (int i = 0; i < 5; ++i) {
        tricklers.push_back(std::make_unique<Sender>());
        // 10 bytes every 200 ms: 50 bytes a second of a 100 kB body.
        start(*tricklers.back(), 100000, 10, 200);
    }
    Sender honest;
    // 1 KB every 25 ms: 40 kB a second, twenty times the least rate.
    start(honest, 60000, 1024, 25);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &sender : tricklers)
                if (sender->socket->state() != QAbstractSocket::UnconnectedState) return false;
            return true;
        },
        20000));
    for (const auto &sender : tricklers) {
        EXPECT_TRUE(sender->answer.startsWith("HTTP/1.1 408 ")) << sender->answer.constData();
        EXPECT_LT(sender->sent, sender->body.size());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return honest.answer.contains(R"({"ok":true})"); }, 20000))
        << honest.answer.constData();
    EXPECT_TRUE(honest.answer.startsWith("HTTP/1.1 200 "));
    EXPECT_EQ(lmStudio.requestCount(), 1);
    EXPECT_EQ(lmStudio.lastRequest().body.size(), honest.body.size());
}

namespace
{

// The body of a chunked answer; empty when it did not end.
QByteArray dechunked(const QByteArray &answer)
{
    qsizetype at = answer.indexOf("\r\n\r\n");
    if (at < 0) return {};
    at += 4;
    QByteArray body;
    for (;;) {
        const qsizetype lineEnd = answer.indexOf("\r\n", at);
        if (lineEnd < 0) return {};
        bool ok = false;
        const qsizetype size = answer.mid(at, lineEnd - at).toLongLong(&ok, 16);
        if (!ok) return {};
        if (size == 0) return body;
        body += answer.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

} // namespace

// A large home sync answer to a phone that reads it slowly, far longer than
// the connection may idle: it arrives whole, in pieces the phone's reading
// paces (what waits for it stays small), and is not cut while the phone
// keeps taking bytes.
TEST_F(LanServerSlowPeerTest, ALargeSyncAnswerReadSlowlyArrivesWhole)
{
    constexpr int kIdleMs = 2000;
    server->setIdleTimeoutForTesting(kIdleMs);
    QString answer;
    answer.reserve(48 * 1024 * 1024 + 64);
    answer += QStringLiteral(R"({"conversations":[)");
    for (int i = 0; answer.size() < 48 * 1024 * 1024; ++i)
        answer += QStringLiteral(R"({"id":"c-%1","text":"%2"},)").arg(i).arg(QString(200, QChar(u'a' + i % 26)));
    answer += QStringLiteral(R"({"id":"last"}]})");
    const QByteArray expected = answer.toUtf8();
    sync->setHostSnapshotExchange([&answer](std::optional<QString>) -> QCoro::Task<QString> {
        QString whole = answer;
        co_return whole;
    });
    startServer();

    std::unique_ptr<QSslSocket> phone = pinnedPhone(server->identity()->fingerprint);
    // What the phone's reader holds; the rest waits in the kernel and in the server.
    phone->setReadBufferSize(512 * 1024);
    QByteArray received;
    QObject::connect(phone.get(), &QSslSocket::encrypted, phone.get(),
                     [&phone] { phone->write("GET /parvel/sync HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n"); });
    // 512 KiB every 50 ms: about 10 MB a second, so the answer takes several
    // idle spans.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, phone.get(), [&] { received += phone->read(512 * 1024); });
    reader.start(50);
    QElapsedTimer took;
    took.start();
    phone->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(*server->port()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return received.endsWith("\r\n0\r\n\r\n") || phone->state() == QAbstractSocket::UnconnectedState; },
        120000));
    received += phone->readAll();
    EXPECT_EQ(phone->state(), QAbstractSocket::ConnectedState) << "cut after " << took.elapsed() << " ms";
    EXPECT_GT(took.elapsed(), kIdleMs) << "read too fast to show anything";
    const QByteArray body = dechunked(received);
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected);
}
