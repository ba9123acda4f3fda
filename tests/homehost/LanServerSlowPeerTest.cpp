// The LAN server and peers that are slow, honestly or not, on 127.0.0.1: a
// phone behind a slow network link (a proxy on 127.0.0.1 that passes its
// bytes a few at a time) whose handshake takes longer than the quiet span a
// handshake is allowed, phones whose connections must not be the ones that
// make room at the connection cap, bodies that trickle to hold a place, and a
// phone that reads a large answer slowly.
#include "LanServerFixture.h"

#include "services/httpserver/Http1TlsStream.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace
{

// A slow network between phones and the server: bytes each way wait
// `delayMs`, then pass at most `bytesPerTick` every 50 ms. Every phone
// connection gets its own pair of sockets, its upstream from 127.0.0.1.
class SlowLink
{
public:
    struct Direction {
        int bytesPerTick = 0;
        int delayMs = 0;
    };

    SlowLink(quint16 target, Direction up, Direction down) : m_target(target), m_up(up), m_down(down)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *phone = m_server.nextPendingConnection())
                _pipe(phone);
        });
        QObject::connect(&m_tick, &QTimer::timeout, &m_server, [this] { _tick(); });
        m_tick.start(50);
    }
    ~SlowLink()
    {
        // The pipes' own sockets hold them (in their connections): cut those.
        m_tick.stop();
        for (const auto *pipes : {&m_pipes, &m_ended})
            for (const std::shared_ptr<Pipe> &pipe : *pipes) {
                pipe->phone->disconnect();
                pipe->server->disconnect();
            }
    }
    SlowLink(const SlowLink &) = delete;
    SlowLink &operator=(const SlowLink &) = delete;

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

private:
    struct Queue {
        QTcpSocket *to = nullptr;
        Direction rate;
        QList<std::pair<qint64, QByteArray>> waiting;
    };
    struct Pipe {
        std::unique_ptr<QTcpSocket> phone;
        std::unique_ptr<QTcpSocket> server;
        Queue up;
        Queue down;
    };

    void _pipe(QTcpSocket *phoneSocket)
    {
        auto pipe = std::make_shared<Pipe>();
        pipe->phone.reset(phoneSocket);
        phoneSocket->setParent(nullptr);
        pipe->server = std::make_unique<QTcpSocket>();
        pipe->up = {pipe->server.get(), m_up, {}};
        pipe->down = {pipe->phone.get(), m_down, {}};
        QTcpSocket *phone = pipe->phone.get();
        QTcpSocket *server = pipe->server.get();
        const auto take = [this](QTcpSocket *from, Queue &queue) {
            const QByteArray bytes = from->readAll();
            if (!bytes.isEmpty()) queue.waiting.append({m_clock.elapsed() + queue.rate.delayMs, bytes});
        };
        QObject::connect(phone, &QTcpSocket::readyRead, phone, [pipe, take] { take(pipe->phone.get(), pipe->up); });
        QObject::connect(server, &QTcpSocket::readyRead, server,
                         [pipe, take] { take(pipe->server.get(), pipe->down); });
        const auto end = [this, pipe] {
            pipe->phone->abort();
            pipe->server->abort();
            if (!m_ended.contains(pipe)) m_ended.append(pipe);
            m_pipes.removeOne(pipe);
        };
        QObject::connect(phone, &QTcpSocket::disconnected, phone, end);
        QObject::connect(server, &QTcpSocket::disconnected, server, end);
        server->connectToHost(QHostAddress::LocalHost, m_target);
        m_pipes.append(pipe);
    }

    void _tick()
    {
        const qint64 now = m_clock.elapsed();
        for (const std::shared_ptr<Pipe> &pipe : std::as_const(m_pipes))
            for (Queue *queue : {&pipe->up, &pipe->down}) {
                int budget = queue->rate.bytesPerTick;
                while (budget > 0 && !queue->waiting.isEmpty() && queue->waiting.first().first <= now &&
                       queue->to->state() == QAbstractSocket::ConnectedState) {
                    QByteArray &bytes = queue->waiting.first().second;
                    const QByteArray piece = bytes.left(budget);
                    queue->to->write(piece);
                    budget -= int(piece.size());
                    bytes.remove(0, piece.size());
                    if (bytes.isEmpty()) queue->waiting.removeFirst();
                }
            }
    }

    QTcpServer m_server;
    QTimer m_tick;
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    quint16 m_target;
    Direction m_up;
    Direction m_down;
    QList<std::shared_ptr<Pipe>> m_pipes;
    // Closed pipes end with the link: their sockets may still be in a signal.
    QList<std::shared_ptr<Pipe>> m_ended;
};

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
// alone takes longer than a handshake may stay quiet here; at the app's five
// seconds that is a link of 20 kbit/s) and 4 KB a second to it, with 50 ms
// each way. Its handshake keeps moving and keeps its place; sockets that say
// nothing, or only pretend to move, are still closed.
TEST_F(LanServerSlowPeerTest, AHandshakeThatKeepsMovingKeepsItsPlace)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"m"}]})"));
    constexpr int kQuietMs = 1000;
    server->setConnectionLimitsForTesting(64, 32, kQuietMs, kQuietMs);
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
    EXPECT_GT(took.elapsed(), kQuietMs) << "the link was not slow enough to show anything";
    EXPECT_EQ(lmStudio.requestCount(), 1);

    // The silent socket went after its quiet span; the one that sends a byte
    // now and then within the few spans a handshake may take in all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.closedAfter() > 0 && pretender.closedAfter() > 0; },
                                Http1TlsListener::kHandshakeSpans * kQuietMs + 10000));
    EXPECT_LT(silent.closedAfter(), 4 * kQuietMs);
    EXPECT_GT(pretender.closedAfter(), 2 * kQuietMs) << "a byte now and then keeps a handshake for a while";
    EXPECT_LT(pretender.closedAfter(), Http1TlsListener::kHandshakeSpans * kQuietMs + 4000);
}

// At the connection cap, a newcomer takes the place of a connection that has
// not moved a byte for a while, never one of a phone whose handshakes are on
// their way, even when that phone holds the most connections.
TEST_F(LanServerSlowPeerTest, ConnectionsOnTheirWayAreNotTheOnesThatMakeRoom)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
    constexpr int kPhoneConnections = 3;
    constexpr int kQuiet = 4;
    server->setConnectionLimitsForTesting(kPhoneConnections + kQuiet, 16, 10000, 10000);
    startServer();
    const quint16 port = quint16(*server->port());
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);
    std::vector<std::unique_ptr<QuietPeer>> quiet;
    for (int i = 0; i < kQuiet; ++i)
        quiet.push_back(std::make_unique<QuietPeer>(QStringLiteral("127.0.1.%1").arg(i + 1), port));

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
    // Newcomers from other addresses while the table is full: each takes the
    // place of a quiet socket, none that of the phone (which holds the most).
    std::vector<std::unique_ptr<QuietPeer>> newcomers;
    for (int i = 0; i < kQuiet; ++i) {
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
    server->setMinBodyRateForTesting(2000, kSpanMs);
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
