// The LAN server under peers that do not play fair, on 127.0.0.1: sockets from
// other loopback addresses (other peers to the server) that never start TLS,
// or finish it and never send a request, and come back as soon as they are
// closed, while a phone on 127.0.0.1 goes on being served; and an upload of
// many megabytes that the server holds once on its way upstream.
#include "LanServerFixture.h"

#include "services/httpserver/ConnectionBudget.h"
#include "services/httpserver/Http1TlsStream.h"
#include "support/BusyCpus.h"
#include "sync/SyncTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <iostream>
#include <memory>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARVEL_COUNTS_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PARVEL_COUNTS_HEAP 1
#endif
#ifdef PARVEL_COUNTS_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace
{

// Sockets of one unfriendly peer: each from `from`, either plain TCP that never
// says anything or TLS that finishes its handshake and then says nothing. While
// `keepUp` holds, a closed one is opened again a moment later.
class HostilePeer
{
public:
    HostilePeer(QString from, quint16 port, bool tls) : m_from(std::move(from)), m_port(port), m_tls(tls) {}
    ~HostilePeer()
    {
        // A socket closing as it goes opens no other.
        keepUp = false;
        for (const auto &socket : m_sockets)
            socket->disconnect();
    }
    HostilePeer(const HostilePeer &) = delete;
    HostilePeer &operator=(const HostilePeer &) = delete;

    void open(int count)
    {
        for (int i = 0; i < count; ++i)
            _openOne();
    }
    void stop()
    {
        keepUp = false;
        m_reopen.clear();
    }
    int connected() const
    {
        int n = 0;
        for (const auto &socket : m_sockets)
            n += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    }
    // Closed by the server once at least (every socket opened so far counts).
    int closedByServer() const { return m_closed; }

    bool keepUp = true;

private:
    void _openOne()
    {
        std::unique_ptr<QTcpSocket> socket;
        if (m_tls) {
            auto *ssl = new QSslSocket;
            // Any certificate: this peer only wants to hold a connection.
            QObject::connect(ssl, &QSslSocket::sslErrors, ssl,
                             [ssl](const QList<QSslError> &errors) { ssl->ignoreSslErrors(errors); });
            socket.reset(ssl);
        } else {
            socket = std::make_unique<QTcpSocket>();
        }
        QTcpSocket *raw = socket.get();
        raw->bind(QHostAddress(m_from), 0);
        QObject::connect(raw, &QTcpSocket::disconnected, raw, [this] {
            ++m_closed;
            if (!keepUp) return;
            auto timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            QObject::connect(timer.get(), &QTimer::timeout, [this] {
                if (keepUp) _openOne();
            });
            timer->start(50);
            m_reopen.push_back(std::move(timer));
        });
        if (m_tls)
            static_cast<QSslSocket *>(raw)->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        else
            raw->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        m_sockets.push_back(std::move(socket));
    }

    QString m_from;
    quint16 m_port;
    bool m_tls;
    int m_closed = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    std::vector<std::unique_ptr<QTimer>> m_reopen;
};

// An upstream that counts a request's body as it arrives, keeps none of it,
// and answers with the count once Content-Length bytes came.
class CountingSink
{
public:
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // What it has not read yet waits in the kernel, not in this process.
                socket->setReadBufferSize(256 * 1024);
                auto head = std::make_shared<QByteArray>();
                auto expected = std::make_shared<qint64>(-1);
                auto got = std::make_shared<qint64>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, expected, got] {
                    while (socket->bytesAvailable() > 0) {
                        if (*expected < 0) {
                            *head += socket->read(4096);
                            const qsizetype end = head->indexOf("\r\n\r\n");
                            if (end < 0) continue;
                            const QByteArray lower = head->left(end).toLower();
                            const qsizetype at = lower.indexOf("content-length:");
                            *expected =
                                at < 0 ? 0
                                       : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                            *got = head->size() - end - 4;
                        } else {
                            *got += socket->read(1 << 20).size();
                        }
                    }
                    if (*expected >= 0 && *got >= *expected) {
                        received = *got;
                        const QByteArray count = QByteArray::number(*got);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      QByteArray::number(count.size()) + "\r\n\r\n" + count);
                        *expected = -1;
                        head->clear();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    qint64 received = -1;

private:
    QTcpServer m_server;
};

// An upstream that keeps every request's body and answers with its size,
// reading a little at a time (what it has not read waits in the kernel). While
// `holding` is set it answers nothing.
class RecordingUpstream
{
public:
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setReadBufferSize(64 * 1024);
                m_sockets.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_sockets.removeOne(socket);
                    socket->deleteLater();
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    void release()
    {
        holding = false;
        for (QTcpSocket *socket : std::as_const(m_sockets))
            _read(socket);
    }

    bool holding = false;
    QList<QByteArray> bodies;

private:
    struct Partial {
        QByteArray head;
        QByteArray body;
        qint64 expected = -1;
    };

    void _read(QTcpSocket *socket)
    {
        Partial &at = m_partial[socket];
        for (;;) {
            if (at.expected >= 0 && at.body.size() == at.expected) {
                if (holding) return;
                bodies.append(at.body);
                const QByteArray count = QByteArray::number(at.body.size());
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              QByteArray::number(count.size()) + "\r\n\r\n" + count);
                at = Partial();
                continue;
            }
            const QByteArray piece = socket->read(16 * 1024);
            if (piece.isEmpty()) return;
            if (at.expected >= 0) {
                at.body += piece;
                continue;
            }
            at.head += piece;
            const qsizetype end = at.head.indexOf("\r\n\r\n");
            if (end < 0) continue;
            const QByteArray lower = at.head.left(end).toLower();
            const qsizetype length = lower.indexOf("content-length:");
            at.expected =
                length < 0 ? 0
                           : lower.mid(length + 15, lower.indexOf("\r\n", length) - length - 15).trimmed().toLongLong();
            at.body = at.head.mid(end + 4);
            at.head.clear();
        }
    }

    QList<QTcpSocket *> m_sockets;
    QHash<QTcpSocket *, Partial> m_partial;
    // Last: its sockets close while the lists above are still there.
    QTcpServer m_server;
};

// Bytes that differ along the way, so that a lost, doubled or moved stretch shows.
QByteArray patternedBody(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return bytes;
}

#ifdef PARVEL_COUNTS_HEAP
// The most heap in use at any moment while armed, over every thread.
std::atomic<bool> g_heapArmed{false};
std::atomic<size_t> g_heapPeak{0};

void recordHeapPeak(const volatile void *, size_t)
{
    if (!g_heapArmed.load(std::memory_order_relaxed)) return;
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void ignoreHeapFree(const volatile void *) {}

// Once per process: every hook installed is called on every allocation.
bool heapHooksInstalled()
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(recordHeapPeak, ignoreHeapFree) != 0;
    return hooked;
}
#endif

} // namespace

class LanServerHostileTest : public LanServerTest
{
protected:
    void phoneIsServedWhileSilentSocketsHoldTheServer(bool busy);
};

// Three unfriendly peers keep more sockets open than the server allows in
// total: one never starts TLS (more than its own cap), two finish TLS and then
// say nothing, and every socket the server closes comes back. A phone is
// served all the while, and once the peers give up, their last sockets are
// closed within the handshake's and the first head's few seconds. With
// `busy`, all of it runs on two CPUs that threads spinning beside it share.
void LanServerHostileTest::phoneIsServedWhileSilentSocketsHoldTheServer(bool busy)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"m"}]})"));
    constexpr int kTotal = 48;
    constexpr int kPerPeer = 24;
    // Three seconds for a handshake and for a first head, from the accept:
    // the budget's clock does not run while the host is too busy to come to
    // its sockets, so a phone's own handshake on a busy host keeps its time.
    ConnectionBudget::Rules rules = ConnectionBudget::lanServer(kTotal);
    rules.perAddress = kPerPeer;
    rules.handshakeMs = rules.headMs = 3000;
    rules.handshakeMaxMs = rules.headMaxMs = 6000;
    server->setBudgetRulesForTesting(rules);
    startServer();
    const quint16 port = quint16(*server->port());
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);

    // Before any socket: the threads the phone's client starts share the CPUs.
    std::unique_ptr<BusyCpus> hog;
    if (busy) {
        hog = std::make_unique<BusyCpus>(2, 2);
        ASSERT_TRUE(hog->pinned());
    }
    QElapsedTimer took;
    took.start();
    HostilePeer silentTcp(QStringLiteral("127.0.0.2"), port, false);
    HostilePeer silentTls(QStringLiteral("127.0.0.3"), port, true);
    HostilePeer moreTls(QStringLiteral("127.0.0.4"), port, true);
    silentTcp.open(100);
    silentTls.open(30);
    moreTls.open(30);
    // The server is full: all the places outside the reserve taken, no peer
    // above its own share, and the sockets above a peer's share refused at once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return listener->connectionCount() == kTotal - rules.reserve &&
                   silentTcp.closedByServer() >= 100 - kPerPeer;
        },
        30000))
        << listener->connectionCount() << " " << silentTcp.closedByServer();
    for (const char *peer : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        EXPECT_LE(listener->connectionCountOf(QHostAddress(QString::fromLatin1(peer))), kPerPeer) << peer;

    // The phone, with a fresh connection for every request.
    const QString pin = server->identity()->fingerprint;
    int served = 0;
    for (int i = 0; i < 12; ++i) {
        QElapsedTimer asked;
        asked.start();
        const LanReply reply = pinnedGet(QStringLiteral("/v1/models"), pin);
        served += reply.status == 200 ? 1 : 0;
        // How long it took tells a deadline (a few seconds) from the client's own wait.
        EXPECT_EQ(reply.status, 200) << "request " << i << ": error " << int(reply.error) << " after "
                                     << asked.elapsed() << " ms, " << listener->connectionCount() << " places taken";
    }
    EXPECT_EQ(served, 12);
    EXPECT_LE(listener->connectionCount(), kTotal);
    std::cout << "phone served " << served << " of 12 in " << took.elapsed() << " ms beside "
              << silentTcp.closedByServer() + silentTls.closedByServer() + moreTls.closedByServer()
              << " hostile sockets closed" << (busy ? " (two busy CPUs)" : "") << std::endl;

    // Every socket that said nothing was closed in a few seconds, not after
    // the two minutes a kept-alive phone may idle.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silentTls.closedByServer() + moreTls.closedByServer() > 0; }, 10000))
        << "no silent TLS socket was closed";
    silentTcp.stop();
    silentTls.stop();
    moreTls.stop();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return silentTcp.connected() + silentTls.connected() + moreTls.connected() == 0; }, 20000))
        << silentTcp.connected() << " " << silentTls.connected() << " " << moreTls.connected();
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, 10000))
        << listener->connectionCount();
    EXPECT_EQ(lmStudio.requestCount(), 12);
}

TEST_F(LanServerHostileTest, SocketsThatNeverSpeakCannotLockAPhoneOut)
{
    phoneIsServedWhileSilentSocketsHoldTheServer(false);
}

// The same on a busy host: two CPUs, each shared with two spinning threads,
// so every handshake, the phone's too, takes several times what it takes on
// an idle machine, and longer than a handshake may stay quiet counted from
// its accept.
TEST_F(LanServerHostileTest, ABusyHostStillServesThePhoneBesideSilentSockets)
{
    phoneIsServedWhileSilentSocketsHoldTheServer(true);
}

// A connection that has shown the token is never the one closed to make room;
// one that was refused is closed after its answer.
TEST_F(LanServerHostileTest, AProvenConnectionKeepsItsPlace)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json("{}"));
    server->setBudgetRulesForTesting(ConnectionBudget::lanServer(8));
    startServer();
    const quint16 port = quint16(*server->port());
    Http1TlsListener *listener = server->listenerForTesting();
    const QString pin = server->identity()->fingerprint;
    QSslSocket phone;
    QObject::connect(&phone, &QSslSocket::sslErrors, &phone, [&phone, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(phone.peerCertificate().toDer(), pin)) phone.ignoreSslErrors(errors);
    });
    phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(QTest::qWaitFor([&phone] { return phone.isEncrypted(); }, 10000));
    const QByteArray get = "GET /v1/models HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n\r\n";
    phone.write(get);
    ASSERT_TRUE(QTest::qWaitFor([&phone] { return phone.readAll().contains("200 OK"); }, 10000));

    HostilePeer others(QStringLiteral("127.0.0.5"), port, true);
    others.open(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return others.closedByServer() >= 12; }, 15000));
    EXPECT_EQ(phone.state(), QAbstractSocket::ConnectedState);
    phone.write(get);
    EXPECT_TRUE(QTest::qWaitFor([&phone] { return phone.readAll().contains("200 OK"); }, 10000));
    others.stop();

    // A wrong token: the answer, then the connection ends.
    QSslSocket stranger;
    QObject::connect(&stranger, &QSslSocket::sslErrors, &stranger,
                     [&stranger](const QList<QSslError> &errors) { stranger.ignoreSslErrors(errors); });
    stranger.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(QTest::qWaitFor([&stranger] { return stranger.isEncrypted(); }, 10000));
    stranger.write("GET /v1/models HTTP/1.1\r\nHost: x\r\nx-parvel-token: nope\r\n\r\n");
    QByteArray answer;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            answer += stranger.readAll();
            return stranger.state() == QAbstractSocket::UnconnectedState;
        },
        10000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 401 ")) << answer.constData();
    EXPECT_EQ(listener->budget().rules().perAddress, 8);
}

TEST(LanTlsListenerCaps, TheTotalCapLeavesFilesForTheRestOfTheApp)
{
    const struct {
        qint64 files;
        int cap;
    } cases[] = {
        {1024, 256}, {20000, Http1TlsListener::kMaxConnections}, {-1, Http1TlsListener::kMaxConnections}, {40, 16}};
    for (const auto &c : cases)
        EXPECT_EQ(Http1TlsListener::totalCapFor(c.files), c.cap) << c.files;
}

// A large upload is held once on its way through: read into one buffer of
// its announced size as it arrives (never ahead of the reader), and handed
// upstream from there, with no Base64 text or other copies beside it. The
// phone is curl, in a process of its own, sending as fast as it can.
TEST_F(LanServerHostileTest, ALargeUploadIsHeldOnce)
{
#ifndef PARVEL_COUNTS_HEAP
    GTEST_SKIP() << "counts the heap through AddressSanitizer's allocator (the Sanitize build)";
#else
    CountingSink sink;
    ASSERT_TRUE(sink.listen());
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), sink.port());
    startServer();
    constexpr qint64 kBody = qint64(48) * 1024 * 1024;
    const QString file = QDir(root.path()).filePath(QStringLiteral("upload.bin"));
    {
        QFile sparse(file);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(kBody));
    }
    ASSERT_TRUE(heapHooksInstalled());
    QTest::qWait(50);
    const size_t baseline = __sanitizer_get_current_allocated_bytes();
    g_heapPeak = baseline;
    g_heapArmed = true;
    // -k: curl has no pin option; the pin is checked by the other tests.
    const QString answer = shell(
        QStringLiteral("curl -sk -X POST -T %1 -H 'x-parvel-token: tok' -H 'Content-Type: application/octet-stream' "
                       "-w ' %{http_code}' %2")
            .arg(file, url(QStringLiteral("/v1/files"))),
        120000);
    g_heapArmed = false;
    EXPECT_EQ(answer, QString::number(kBody) + QStringLiteral(" 200"));
    EXPECT_EQ(sink.received, kBody);
    const double held = double(g_heapPeak.load() - baseline) / double(kBody);
    // The body once, and a few small buffers; it was about 12 times the body
    // before, and twice when reading ran ahead of the reader.
    qInfo() << "held" << held;
    EXPECT_LT(held, 1.25) << "peak heap above the start: " << held << " times the body";
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), lmStudio.port());
#endif
}

// A phone that sends its next upload while the first one is still being
// answered (HTTP/1.1 pipelining), to a back-end that answers the first only
// later: the connection takes no more of the second than a bounded piece
// meanwhile (the phone waits on TCP), is not cut for it, and both uploads
// reach the back-end byte for byte, each answered in turn.
TEST_F(LanServerHostileTest, AnUploadSentWhileTheLastIsAnsweredWaitsInsteadOfPilingUp)
{
    RecordingUpstream upstream;
    ASSERT_TRUE(upstream.listen());
    upstream.holding = true;
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), upstream.port());
    startServer();
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);
    const QString pin = server->identity()->fingerprint;
    QSslSocket phone;
    QObject::connect(&phone, &QSslSocket::sslErrors, &phone, [&phone, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(phone.peerCertificate().toDer(), pin)) phone.ignoreSslErrors(errors);
    });
    phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(*server->port()));
    ASSERT_TRUE(QTest::qWaitFor([&phone] { return phone.isEncrypted(); }, 10000));

    const QByteArray first = patternedBody(300 * 1024, 1);
    const QByteArray second = patternedBody(12 * 1024 * 1024, 2);
    const auto post = [](const QByteArray &body) -> QByteArray {
        return "POST /v1/files HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\n"
               "Content-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    phone.write(post(first));
    phone.write(post(second));
    QByteArray answers;
    const auto read = [&] { answers += phone.readAll(); };
    // The first upload is upstream, unanswered; the second is on its way and
    // fills what the connection holds for a reader.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            read();
            return listener->mostHeldForReader() >= Http1TlsStream::kMaxBufferedIn ||
                   phone.state() != QAbstractSocket::ConnectedState;
        },
        30000));
    EXPECT_EQ(phone.state(), QAbstractSocket::ConnectedState);
    EXPECT_GT(phone.bytesToWrite() + phone.encryptedBytesToWrite(), 0) << "the phone is held back";
    EXPECT_TRUE(upstream.bodies.isEmpty());

    upstream.release();
    // Each count in the one chunk of a chunked answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            read();
            return answers.count("\r\n0\r\n\r\n") >= 2 || phone.state() != QAbstractSocket::ConnectedState;
        },
        60000))
        << answers.constData();
    EXPECT_EQ(answers.count("HTTP/1.1 200 "), 2) << answers.constData();
    const qsizetype firstCount = answers.indexOf(QByteArray("\r\n" + QByteArray::number(first.size()) + "\r\n"));
    const qsizetype secondCount = answers.indexOf(QByteArray("\r\n" + QByteArray::number(second.size()) + "\r\n"));
    EXPECT_GE(firstCount, 0) << answers.constData();
    EXPECT_GT(secondCount, firstCount) << answers.constData();
    ASSERT_EQ(upstream.bodies.size(), 2);
    EXPECT_TRUE(upstream.bodies.at(0) == first);
    EXPECT_EQ(upstream.bodies.at(1).size(), second.size());
    EXPECT_TRUE(upstream.bodies.at(1) == second);
    EXPECT_LE(listener->mostHeldForReader(), Http1TlsStream::kMaxBufferedIn + Http1TlsStream::kRecordBytes);
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), lmStudio.port());
}

// A chat body for this computer's own server is read for its model and its
// "stream" flag without copies of it: a large image in it costs its one
// string beside the body, where a text, a UTF-16 and a tree copy cost about
// four bodies.
TEST(ProxyBodyFields, ALargeChatBodyIsReadWithoutCopies)
{
#ifndef PARVEL_COUNTS_HEAP
    GTEST_SKIP() << "counts the heap through AddressSanitizer's allocator (the Sanitize build)";
#else
    constexpr qsizetype kImage = 24 * 1024 * 1024;
    const QByteArray body = R"({"model":"m.gguf","messages":[{"role":"user","content":[{"type":"image_url",)"
                            R"("image_url":{"url":"data:image/png;base64,)" +
                            QByteArray(kImage, 'A') + R"("}}]}],"stream":true})";
    ASSERT_TRUE(heapHooksInstalled());
    const size_t baseline = __sanitizer_get_current_allocated_bytes();
    g_heapPeak = baseline;
    g_heapArmed = true;
    const std::optional<QString> model = DesktopRequestProxy::requestedModelOf(body);
    const bool streaming = DesktopRequestProxy::isStreamingChatRequest(QStringLiteral("POST"),
                                                                       QStringLiteral("/v1/chat/completions"), body);
    g_heapArmed = false;
    EXPECT_EQ(model.value_or(QString()), QStringLiteral("m.gguf"));
    EXPECT_TRUE(streaming);
    const double held = double(g_heapPeak.load() - baseline) / double(body.size());
    EXPECT_LT(held, 1.5) << "peak heap beside the body: " << held << " times the body";
#endif
}

// Home sync through the LAN server, as a phone (curl, in a process of its
// own) sends and reads it: a 32 MB snapshot posted, then the host's whole
// snapshot read back. What the host holds beyond what it held before, at its
// peak, in bodies: the body once as text and what sync makes of it, the
// answer in pieces the phone's reading paces. (With the answer as one
// chunk it was 8 bodies for each; the sync service's own copies make most of
// what is left.)
TEST_F(LanServerHostileTest, ASyncBodyAndAnswerAreHeldAFewTimesAtMost)
{
#ifndef PARVEL_COUNTS_HEAP
    GTEST_SKIP() << "counts the heap through AddressSanitizer's allocator (the Sanitize build)";
#else
    startServer();
    const QString file = QDir(root.path()).filePath(QStringLiteral("snapshot.json"));
    qint64 bodyBytes = 0;
    {
        HomeSyncSnapshot snapshot;
        snapshot.known = HomeSyncManifest{};
        const QString text(8 * 1024, QLatin1Char('t'));
        for (int c = 0; c < 200; ++c) {
            QList<ChatMessage> messages;
            for (int m = 0; m < 20; ++m)
                messages.append(SyncTest::message(QStringLiteral("m-%1-%2").arg(c).arg(m), text, m));
            snapshot.conversations.append(SyncTest::conversation(QStringLiteral("c-%1").arg(c), 10 + c, {}, messages));
        }
        const std::string json = snapshot.toJson().dump();
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(json.data(), qint64(json.size())), qint64(json.size()));
        bodyBytes = qint64(json.size());
    }
    ASSERT_TRUE(heapHooksInstalled());
    const auto measured = [&](const QString &command, QString *answer) {
        QTest::qWait(50);
        const size_t baseline = __sanitizer_get_current_allocated_bytes();
        g_heapPeak = baseline;
        g_heapArmed = true;
        *answer = shell(command, 600000);
        g_heapArmed = false;
        return double(g_heapPeak.load() - baseline) / double(bodyBytes);
    };
    QString posted;
    const double post =
        measured(QStringLiteral(
                     "curl -sk -X POST --data-binary @%1 -H 'x-parvel-token: tok' -H 'Content-Type: application/json' "
                     "-o /dev/null -w '%{http_code}' %2")
                     .arg(file, url(QStringLiteral("/parvel/sync"))),
                 &posted);
    EXPECT_EQ(posted, QStringLiteral("200"));
    QString read;
    const double get =
        measured(QStringLiteral("curl -sk -H 'x-parvel-token: tok' -o /dev/null -w '%{http_code} %{size_download}' %1")
                     .arg(url(QStringLiteral("/parvel/sync"))),
                 &read);
    EXPECT_TRUE(read.startsWith(QStringLiteral("200 "))) << read.toStdString();
    const qint64 answerBytes = read.section(QLatin1Char(' '), 1).toLongLong();
    EXPECT_GT(answerBytes, bodyBytes * 9 / 10);
    std::cerr << "sync of " << bodyBytes << " bytes through the LAN server: POST held " << post << " bodies, GET of "
              << answerBytes << " bytes held " << get << " bodies\n";
    EXPECT_LT(post, 7.0);
    EXPECT_LT(get, 6.0);
#endif
}
