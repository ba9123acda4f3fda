// The LAN server's own TLS stream against real TLS clients on 127.0.0.1: a
// Qt client that pins the certificate, curl as an outside one. Pieces of every
// size arrive byte-exact and in order, a reader that stops holds the writer
// back without losing bytes (either way round), a client that vanishes is
// noticed at once, and a client that speaks no TLS or sends its head in parts
// is handled.
#include "services/httpserver/Http1TlsStream.h"
#include "desktop/homehost/lan/DesktopLanIdentity.h"
#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1Server.h"
#include "services/httpserver/lazy/TlsModule.h"
#include "utils/CertificateFingerprint.h"
#include "utils/LazyModule.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Bytes that differ from piece to piece and within one, so that a lost,
// doubled or reordered stretch shows.
QByteArray patterned(qsizetype size, quint32 &state)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return bytes;
}

// Writes `count` patterned pieces of `size` bytes; returns what was written.
QByteArray writePieces(Http1Transport &stream, int count, qsizetype size, quint32 seed)
{
    QByteArray written;
    for (int i = 0; i < count; ++i) {
        const QByteArray piece = patterned(size, seed);
        written += piece;
        stream.write(piece);
    }
    return written;
}

class Http1TlsStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        identity = DesktopLanIdentity::generate();
        QString why;
        tls = ModuleLoader::shared().interface<TlsModule>(&why);
        ASSERT_TRUE(tls) << why.toStdString();
        listener = makeListener();
        ASSERT_TRUE(listener);
        ASSERT_TRUE(listener->listen(QHostAddress(QHostAddress::LocalHost), 0));
        QObject::connect(listener, &Http1TlsListener::secured, &owner, [this](Http1TlsStream *stream) {
            stream->setParent(&owner);
            streams.append(stream);
        });
    }

    Http1TlsListener *makeListener()
    {
        QString why;
        std::unique_ptr<TlsModule::Context> context =
            tls->serverContext(identity.certificate.toLatin1(), identity.privateKey.toLatin1(), &why);
        EXPECT_TRUE(context) << why.toStdString();
        if (!context) return nullptr;
        return new Http1TlsListener(*tls, std::move(context), &owner);
    }

    // A client that accepts only the certificate with `pin`.
    std::unique_ptr<QSslSocket> connectPinned(const QString &pin, quint16 port = 0)
    {
        auto socket = std::make_unique<QSslSocket>();
        QSslSocket *raw = socket.get();
        QObject::connect(raw, &QSslSocket::sslErrors, raw, [raw, pin](const QList<QSslError> &errors) {
            if (certificateMatchesPin(raw->peerCertificate().toDer(), pin)) raw->ignoreSslErrors(errors);
        });
        raw->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port ? port : listener->serverPort());
        return socket;
    }

    // A pinned client and the server's side of its connection.
    std::pair<std::unique_ptr<QSslSocket>, QPointer<Http1TlsStream>> openPair()
    {
        const qsizetype before = streams.size();
        std::unique_ptr<QSslSocket> client = connectPinned(identity.fingerprint);
        QSslSocket *raw = client.get();
        EXPECT_TRUE(QTest::qWaitFor([&] { return raw->isEncrypted() && streams.size() > before; }, 10000));
        return {std::move(client), streams.size() > before ? streams.last() : nullptr};
    }

    static QByteArray readExactly(QSslSocket &socket, qsizetype size, int timeoutMs = 30000)
    {
        QByteArray received;
        (void)QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return received.size() >= size;
            },
            timeoutMs);
        return received;
    }

    QObject owner;
    DesktopLanIdentity identity;
    const TlsModule *tls = nullptr;
    Http1TlsListener *listener = nullptr;
    QList<QPointer<Http1TlsStream>> streams;
};

} // namespace

TEST_F(Http1TlsStreamTest, APinnedClientGetsEveryPieceInOrderWhateverItsSize)
{
    struct Case {
        const char *name;
        QList<qsizetype> sizes;
    };
    QList<qsizetype> framed;
    for (int i = 0; i < 8; ++i)
        framed << 7 << 256 * 1024 << 2;
    QList<qsizetype> tiny;
    for (int i = 0; i < 20000; ++i)
        tiny << 1 + i % 13;
    const QList<Case> cases{
        {"one large piece", {4 * 1024 * 1024}},
        {"chunk framing around large pieces", framed},
        {"many tiny pieces", tiny},
        {"sizes around a record", {16383, 1, 16384, 16385, 2, 32768, 5, 16384 * 3 + 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [client, stream] = openPair();
        ASSERT_TRUE(stream);
        EXPECT_EQ(certificateFingerprint(client->peerCertificate().toDer()), identity.fingerprint);
        EXPECT_EQ(stream->peerAddress(), QHostAddress(QHostAddress::LocalHost));
        quint32 state = 7;
        QByteArray expected;
        for (const qsizetype size : c.sizes) {
            const QByteArray piece = patterned(size, state);
            expected += piece;
            stream->write(piece);
        }
        stream->flush();
        const QByteArray received = readExactly(*client, expected.size());
        EXPECT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected);
        EXPECT_TRUE(QTest::qWaitFor([&] { return stream->pendingBytes() == 0; }, 5000));
    }
}

TEST_F(Http1TlsStreamTest, AClientWithAnotherPinRefusesTheServer)
{
    std::unique_ptr<QSslSocket> client = connectPinned(QString(64, QLatin1Char('0')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_FALSE(client->isEncrypted());
    // The server goes on serving.
    auto [pinned, stream] = openPair();
    EXPECT_TRUE(stream);
}

TEST_F(Http1TlsStreamTest, AReaderThatStopsHoldsTheWriterBackWithoutLosingBytes)
{
    auto [client, stream] = openPair();
    ASSERT_TRUE(stream);
    client->setReadBufferSize(16 * 1024);
    QSignalSpy written(stream.data(), &Http1Transport::bytesWritten);
    const QByteArray expected = writePieces(*stream, 128, 256 * 1024, 11);
    stream->flush();
    // The kernel's buffers fill and the rest stays with the stream.
    QTest::qWait(500);
    const qint64 held = stream->pendingBytes();
    EXPECT_GT(held, 1024 * 1024);
    const qsizetype signals_ = written.size();
    QTest::qWait(200);
    EXPECT_EQ(stream->pendingBytes(), held);
    EXPECT_EQ(written.size(), signals_);

    client->setReadBufferSize(0);
    const QByteArray received = readExactly(*client, expected.size(), 60000);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(stream->pendingBytes(), 0);
    EXPECT_GT(written.size(), signals_);
}

// The other way: while the server's reader takes nothing, the stream holds a
// bounded piece of what the client sends and reads the socket no further, so
// the client waits; a reader that takes slowly gets every byte in order, and
// the stream never held more than that piece.
TEST_F(Http1TlsStreamTest, AReaderThatTakesNothingHoldsTheClientBack)
{
    auto [client, stream] = openPair();
    ASSERT_TRUE(stream);
    constexpr qint64 kBound = Http1TlsStream::kMaxBufferedIn + Http1TlsStream::kRecordBytes;
    quint32 state = 5;
    const QByteArray expected = patterned(24 * 1024 * 1024, state);
    client->write(expected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->bytesAvailable() >= Http1TlsStream::kMaxBufferedIn; }, 20000));
    // Nobody takes: nothing more is read (the kernel's buffers fill and the
    // client keeps the rest).
    EXPECT_FALSE(QTest::qWaitFor([&] { return stream->bytesAvailable() > kBound; }, 1000)) << stream->bytesAvailable();
    EXPECT_GT(client->bytesToWrite() + client->encryptedBytesToWrite(), 0);

    // A reader that takes what is there every few milliseconds.
    QByteArray received;
    QTimer taker;
    QObject::connect(&taker, &QTimer::timeout, stream.data(), [&received, &stream] { received += stream->readAll(); });
    taker.start(5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= expected.size(); }, 120000)) << received.size();
    taker.stop();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_LE(stream->mostHeldForReader(), kBound);
    EXPECT_GE(stream->mostHeldForReader(), Http1TlsStream::kMaxBufferedIn);
    EXPECT_LE(listener->mostHeldForReader(), kBound);
}

TEST_F(Http1TlsStreamTest, AClientThatVanishesIsNoticedAtOnce)
{
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "while the server writes" : "while the connection is idle");
        auto [client, stream] = openPair();
        ASSERT_TRUE(stream);
        QSignalSpy gone(stream.data(), &Http1Transport::disconnected);
        if (writing) {
            client->setReadBufferSize(16 * 1024);
            quint32 state = 3;
            for (int i = 0; i < 64; ++i)
                stream->write(patterned(256 * 1024, state));
            stream->flush();
            ASSERT_TRUE(QTest::qWaitFor([&] { return stream->pendingBytes() > 0; }, 5000));
        }
        client->abort();
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone.size() == 1; }, 3000));
        EXPECT_FALSE(stream->isConnected());
        EXPECT_EQ(stream->pendingBytes(), 0);
        // Writing to it now is a no-op, not a crash or a signal.
        stream->write("late");
        stream->flush();
        QTest::qWait(50);
        EXPECT_EQ(gone.size(), 1);
    }
}

TEST_F(Http1TlsStreamTest, ClosingSendsWhatIsPendingFirst)
{
    auto [client, stream] = openPair();
    ASSERT_TRUE(stream);
    client->setReadBufferSize(16 * 1024);
    const QByteArray expected = writePieces(*stream, 64, 128 * 1024, 5);
    stream->flush();
    stream->disconnectFromHost();
    EXPECT_TRUE(stream->isConnected()) << "closed with bytes still pending";
    client->setReadBufferSize(0);
    const QByteArray received = readExactly(*client, expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_FALSE(stream->isConnected());
}

TEST_F(Http1TlsStreamTest, AClientThatSpeaksNoTlsIsDroppedAndOthersGoOn)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const QList<Case> cases{
        {"plain HTTP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"a record of the wrong type", QByteArray("\x17\x03\x03\x00\x05hello", 10)},
        {"random bytes", QByteArray(4096, '\xff')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket plain;
        plain.connectToHost(QStringLiteral("127.0.0.1"), listener->serverPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return plain.state() == QAbstractSocket::ConnectedState; }, 5000));
        plain.write(c.bytes);
        // Well before the handshake's time limit: the handshake failed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return plain.state() == QAbstractSocket::UnconnectedState; },
                                    listener->budget().rules().handshakeMs / 2));
    }
    // A client that says nothing does not hold up the next one.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), listener->serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::ConnectedState; }, 5000));
    auto [client, stream] = openPair();
    EXPECT_TRUE(stream);
    EXPECT_EQ(streams.size(), 1);
}

// The stream under the HTTP/1.1 layer: a head sent in parts, and a large
// chunked answer read by curl.
TEST_F(Http1TlsStreamTest, ServesHttpToAHeadInPartsAndToCurl)
{
    quint32 state = 9;
    QList<QByteArray> pieces;
    QByteArray expected;
    for (const qsizetype size : {qsizetype(1), qsizetype(300000), qsizetype(5), qsizetype(16384), qsizetype(70000),
                                 qsizetype(2 * 1024 * 1024), qsizetype(3)}) {
        pieces << patterned(size, state);
        expected += pieces.last();
    }
    Http1Server *http = nullptr;
    Http1TlsListener *served = makeListener();
    ASSERT_TRUE(served);
    ASSERT_TRUE(served->listen(QHostAddress(QHostAddress::LocalHost), 0));
    http = new Http1Server(
        served,
        [&pieces](Http1Connection *connection) {
            if (connection->head().target == "/echo") {
                connection->respond(200, {}, connection->head().method + ' ' + connection->head().target);
            } else {
                connection->startStream(200, {{"Content-Type", "image/png"}});
                for (const QByteArray &piece : pieces)
                    connection->writeChunk(piece);
                connection->endStream();
            }
            connection->requestDone();
        },
        &owner);
    QObject::connect(served, &Http1TlsListener::secured, http, &Http1Server::adopt);

    std::unique_ptr<QSslSocket> client = connectPinned(identity.fingerprint, served->serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isEncrypted(); }, 10000));
    client->write("GET /echo HTTP/1.1\r\nHo");
    client->flush();
    QTest::qWait(100);
    EXPECT_TRUE(client->readAll().isEmpty());
    client->write("st: x\r\n");
    client->flush();
    QTest::qWait(100);
    client->write("\r\n");
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += client->readAll();
            return answer.endsWith("GET /echo");
        },
        5000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("\r\n\r\nGET /echo")) << answer.toStdString();

    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) GTEST_SKIP() << "no curl";
    QProcess curl;
    curl.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("curl -sk --http1.1 https://127.0.0.1:%1/image | sha256sum").arg(served->serverPort())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 30000));
    const QByteArray digest = QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(curl.readAllStandardOutput().startsWith(digest));
}
