// The relay link's WebSocket client against Qt's WebSocket server on
// 127.0.0.1, an implementation of its own, so each end checks the other:
// messages of every frame length both ways, pings, the closing handshake
// from either side with its code, TLS with the test's own certificate
// authority, and against a hand-written server: handshakes that are not
// valid and a server that breaks the protocol.
#include "desktop/homehost/relay/RelayWebSocket.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace
{

// Qt's server, keeping what its one peer sends.
struct QtRelayEnd {
    // Declared first, so destroyed last: by the time the server deletes its children, the lists
    // below are gone. The destructor therefore removes the sockets itself.
    QWebSocketServer server;
    // Set by the newConnection handler and null again once the socket is deleted. A test that
    // connects twice clears it first, so that waiting for non-null means the new connection.
    QPointer<QWebSocket> peer;
    QStringList texts;
    QList<QByteArray> binaries;
    QList<QByteArray> pongs;
    // Stays true until a test resets it; a new connection does not clear it.
    bool peerGone = false;
    int peerCloseCode = 0;

    // Only connects the handlers. A test calls listen() itself, in secure mode after it has set
    // the TLS configuration.
    explicit QtRelayEnd(QWebSocketServer::SslMode mode = QWebSocketServer::NonSecureMode)
        : server(QStringLiteral("relay-test"), mode)
    {
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket *socket = server.nextPendingConnection()) {
                // The server's own to delete.
                socket->setParent(&server);
                // The newest connection becomes the peer, while messages from every connection go
                // into the same lists.
                peer = socket;
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [this](const QString &text) { texts << text; });
                QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                                 [this](const QByteArray &bytes) { binaries << bytes; });
                QObject::connect(socket, &QWebSocket::pong, socket,
                                 [this](quint64, const QByteArray &payload) { pongs << payload; });
                // Captures the socket and does not go through `peer`, which may be null or point
                // to a later connection when this one ends.
                QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
                    peerGone = true;
                    peerCloseCode = int(socket->closeCode());
                });
            }
        });
    }
    ~QtRelayEnd()
    {
        // Quietly: their handlers write to this end.
        for (QWebSocket *socket : server.findChildren<QWebSocket *>()) {
            // Cuts all the socket's signals before the delete, which may still close the
            // connection and so call the handler that writes peerGone. findChildren returned a
            // list of its own, so deleting inside the loop does not disturb the iteration.
            socket->disconnect();
            delete socket;
        }
    }
    // Valid only after listen(), since the port is the one the system picked. The query holds an
    // encoded space and an encoded slash, which must reach the server as "a b" and "t/k".
    QUrl url(const char *scheme = "ws") const
    {
        return QUrl(QLatin1String(scheme) + QStringLiteral("://127.0.0.1:") + QString::number(server.serverPort()) +
                    QStringLiteral("/ws?session=a%20b&token=t%2Fk"));
    }
};

// The client's side of one connection, as the relay client listens to it.
struct ClientEnd {
    RelayWebSocket socket;
    // Raw UTF-8 bytes, where Qt's end keeps QString; the tests compare the two through toUtf8().
    QList<QByteArray> texts;
    QList<QByteArray> binaries;
    QStringList errors;
    // Counts and not flags: the tests compare them with 1, so a signal sent twice shows.
    int connects = 0;
    int disconnects = 0;

    ClientEnd()
    {
        QObject::connect(&socket, &RelayWebSocket::connected, &socket, [this] { ++connects; });
        QObject::connect(&socket, &RelayWebSocket::disconnected, &socket, [this] { ++disconnects; });
        QObject::connect(&socket, &RelayWebSocket::errorOccurred, &socket,
                         [this](const QString &error) { errors << error; });
        QObject::connect(&socket, &RelayWebSocket::textMessageReceived, &socket,
                         [this](const QByteArray &text) { texts << text; });
        QObject::connect(&socket, &RelayWebSocket::binaryMessageReceived, &socket,
                         [this](const QByteArray &bytes) { binaries << bytes; });
    }
    // Runs the event loop until the socket is connected or has given up, at most 10 seconds; a
    // refusal and a time-out both return false. The counters are not reset, so one ClientEnd
    // serves one opening: a second call would find connects still 1 and return true at once.
    bool openAt(const QUrl &url)
    {
        socket.open(url);
        return QTest::qWaitFor([this] { return connects == 1 || disconnects > 0; }, 10000) && connects == 1;
    }
};

// A hand-written server: takes one connection, keeps what it reads, and
// answers the request head with what `answer` makes of it.
struct RawRelayEnd {
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    // Everything read so far; once the head is answered it is cut off, so that only the client's
    // frames remain.
    QByteArray received;
    // Must be set before a request arrives, since calling an empty std::function throws. It gets
    // the head without the blank line that ends it; an empty result means closing without an
    // answer.
    std::function<QByteArray(const QByteArray &head)> answer;
    bool answered = false;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                peer = socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A head may come in several reads, so the bytes are gathered and the whole
                    // buffer is searched for its end.
                    received += socket->readAll();
                    const qsizetype end = received.indexOf("\r\n\r\n");
                    // After the answer, further bytes are only kept: they are frames and not a
                    // second request.
                    if (answered || end < 0) return;
                    answered = true;
                    const QByteArray reply = answer(received.left(end));
                    // Drops the head and the four bytes of its end. With a head of 150 bytes,
                    // `end` is 150 and 154 bytes go; a frame that came in the same read stays.
                    received.remove(0, end + 4);
                    if (reply.isEmpty())
                        socket->disconnectFromHost();
                    else
                        socket->write(reply);
                });
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.serverPort())); }
};

QByteArray headerOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith(QByteArray(name.toLower() + ':')))
            return line.mid(line.indexOf(':') + 1).trimmed();
    return {};
}

// `extra` must be whole header lines, each with its own CRLF, because the CRLF added after it is
// the blank line that ends the head.
QByteArray upgradeAnswer(const QByteArray &accept, const QByteArray &extra = {})
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n" + extra + "\r\n";
}

// Makes the same letters for the same size, so a test can build the expected text again instead of
// keeping it. The step of 7 has no factor in common with 26, so the text runs a, h, o, v, c and on
// through the whole alphabet before it repeats. It is plain ASCII: one byte for each character.
QByteArray textOfLength(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char('a' + (i * 7) % 26);
    return out;
}

} // namespace

TEST(RelayWebSocket, MessagesOfEveryFrameLengthPassBothWays)
{
    QtRelayEnd relay;
    ASSERT_TRUE(relay.server.listen(QHostAddress::LocalHost));
    ClientEnd client;
    ASSERT_TRUE(client.openAt(relay.url()));
    // The client can report connected before the server's handler has run, so the peer is awaited
    // before it is used.
    ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.peer != nullptr; }, 5000));
    EXPECT_EQ(relay.peer->requestUrl().query(QUrl::FullyDecoded), QStringLiteral("session=a b&token=t/k"));
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);

    // Around each length form of a head (7, 16 and 64 bits), and beyond what
    // one read of the socket holds; one text that is not only ASCII.
    QList<QByteArray> sent;
    // 125 is the last length that fits the 7-bit form and 126 the first that needs 16 bits; 65535
    // and 65536 are the same edge for 64 bits. The message of length 0 must arrive as well, as an
    // empty text.
    for (const qsizetype size : {0, 1, 125, 126, 65535, 65536, 3 * 1024 * 1024})
        sent << textOfLength(size);
    // Characters of two, three and four bytes: 18 bytes in all, but 13 UTF-16 units in a QString,
    // so a length counted in the wrong unit would show.
    sent << QByteArray("é€😀 \"quoted\"");
    for (const QByteArray &text : sent)
        EXPECT_TRUE(client.socket.sendText(text));
    // The in-place form writes the same frame.
    EXPECT_TRUE(client.socket.sendText(5, [](char *out) { std::memcpy(out, "hello", 5); }));
    // Added only after the loop that sends, so it is not sent twice, and in the place where it was
    // sent, since the comparison goes by order.
    sent << QByteArray("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.texts.size() == sent.size(); }, 20000));
    for (qsizetype i = 0; i < sent.size(); ++i)
        EXPECT_EQ(relay.texts[i].toUtf8(), sent[i]) << i;

    for (const QByteArray &text : sent)
        relay.peer->sendTextMessage(QString::fromUtf8(text));
    // The length is given because the first byte is zero, where a plain C string would end.
    relay.peer->sendBinaryMessage(QByteArray("\x00\xff\x10", 3));
    // Texts and binaries are kept in separate lists, so both are awaited; their order relative to
    // each other is not checked.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client.texts.size() == sent.size() && !client.binaries.isEmpty(); }, 20000));
    EXPECT_EQ(client.texts, sent);
    EXPECT_EQ(client.binaries.value(0), QByteArray("\x00\xff\x10", 3));
    EXPECT_TRUE(client.errors.isEmpty());
}

// Three connections one after the other to the same server, each with a new ClientEnd: closed by
// the relay, closed by the client, and dropped.
TEST(RelayWebSocket, PingsAreAnsweredAndEitherSideCanClose)
{
    QtRelayEnd relay;
    ASSERT_TRUE(relay.server.listen(QHostAddress::LocalHost));
    {
        ClientEnd client;
        ASSERT_TRUE(client.openAt(relay.url()));
        ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.peer != nullptr; }, 5000));
        relay.peer->ping("are you there");
        ASSERT_TRUE(QTest::qWaitFor([&relay] { return !relay.pongs.isEmpty(); }, 5000));
        EXPECT_EQ(relay.pongs[0], "are you there");

        // The relay closes with its code: the client answers and reports it.
        relay.peer->close(QWebSocketProtocol::CloseCode(4003), QStringLiteral("in use"));
        ASSERT_TRUE(QTest::qWaitFor([&client] { return client.disconnects == 1; }, 5000));
        EXPECT_EQ(client.socket.closeCode(), 4003);
        EXPECT_EQ(client.socket.state(), QAbstractSocket::UnconnectedState);
        EXPECT_TRUE(client.errors.isEmpty());
        // After the close a message is refused with false and not held for later.
        EXPECT_FALSE(client.socket.sendText("late"));
        // The server's end must be gone before the next block resets peerGone; otherwise this
        // connection's late signal could set it again and pass for the next one's.
        ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.peerGone; }, 5000));
    }
    {
        // The client closes: the relay sees a normal close.
        relay.peer = nullptr;
        relay.peerGone = false;
        ClientEnd client;
        ASSERT_TRUE(client.openAt(relay.url()));
        ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.peer != nullptr; }, 5000));
        client.socket.close();
        // close() only starts the closing handshake. No event loop has run since, so the relay's
        // answer cannot have been read yet.
        EXPECT_EQ(client.socket.state(), QAbstractSocket::ClosingState);
        ASSERT_TRUE(QTest::qWaitFor([&client] { return client.disconnects == 1; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.peerGone; }, 5000));
        EXPECT_EQ(relay.peerCloseCode, 1000);
        EXPECT_TRUE(client.errors.isEmpty());
    }
    {
        // The relay's end vanishes without a close frame.
        relay.peer = nullptr;
        ClientEnd client;
        ASSERT_TRUE(client.openAt(relay.url()));
        ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.peer != nullptr; }, 5000));
        relay.peer->abort();
        ASSERT_TRUE(QTest::qWaitFor([&client] { return client.disconnects == 1; }, 5000));
        // 1006 is never sent in a frame; an end reports it by itself when the connection went
        // without a close frame.
        EXPECT_EQ(client.socket.closeCode(), 1006);
    }
}

TEST(RelayWebSocket, TlsTrustsOnlyWhatTheConfigurationTrusts)
{
    // A certificate for 127.0.0.1, made for this test.
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // Makes a self-signed certificate, which can therefore serve as its own authority. The address
    // stands in subjectAltName because the client connects to an IP address, and -nodes leaves the
    // key unencrypted so that it can be read without a passphrase. Without the openssl program on
    // the path the test fails at the wait below.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), cert});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    const QSslCertificate certificate = QSslCertificate::fromPath(cert).value(0);
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));

    QtRelayEnd relay(QWebSocketServer::SecureMode);
    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificate(certificate);
    // The key type must match the "ec" key that the command above made.
    serverTls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    relay.server.setSslConfiguration(serverTls);
    ASSERT_TRUE(relay.server.listen(QHostAddress::LocalHost));

    // The system's authorities do not know this certificate.
    {
        ClientEnd client;
        EXPECT_FALSE(client.openAt(relay.url("wss")));
        EXPECT_EQ(client.connects, 0);
        EXPECT_FALSE(client.errors.isEmpty());
        EXPECT_EQ(client.socket.state(), QAbstractSocket::UnconnectedState);
    }
    // Trusted, it carries messages.
    QSslConfiguration clientTls = QSslConfiguration::defaultConfiguration();
    // Replaces the whole list of authorities, so this client trusts this one certificate and
    // nothing else.
    clientTls.setCaCertificates({certificate});
    ClientEnd client;
    client.socket.setSslConfiguration(clientTls);
    ASSERT_TRUE(client.openAt(relay.url("wss")));
    // Long enough for the 64-bit length form and for several TLS records, which hold at most 16384
    // bytes each.
    EXPECT_TRUE(client.socket.sendText(textOfLength(100000)));
    ASSERT_TRUE(QTest::qWaitFor([&relay] { return !relay.texts.isEmpty(); }, 10000));
    EXPECT_EQ(relay.texts[0].toUtf8(), textOfLength(100000));
}

TEST(RelayWebSocket, HandshakesThatAreNotValidFailTheOpening)
{
    struct Case {
        const char *what;
        std::function<QByteArray(const QByteArray &)> answer;
    };
    // Computes the right accept value, so that the cases using it can fail only for the defect
    // they name.
    const auto acceptOf = [](const QByteArray &head) {
        return RelayWebSocket::acceptFor(headerOf(head, "Sec-WebSocket-Key"));
    };
    const QList<Case> cases{
        {"a refusal", [](const QByteArray &) { return QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n"); }},
        {"a wrong accept value", [](const QByteArray &) { return upgradeAnswer("d3Jvbmc="); }},
        {"no upgrade header",
         [acceptOf](const QByteArray &head) -> QByteArray {
             // Written out by hand because upgradeAnswer() always includes the Upgrade header.
             return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                    acceptOf(head) + "\r\n\r\n";
         }},
        {"an extension that was not offered",
         [acceptOf](const QByteArray &head) -> QByteArray {
             return upgradeAnswer(acceptOf(head), "Sec-WebSocket-Extensions: permessage-deflate\r\n");
         }},
        {"no answer at all", [](const QByteArray &) { return QByteArray(); }},
    };
    // Both ends are new for each case, as they keep their counters and the one answer they gave.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawRelayEnd relay;
        relay.answer = c.answer;
        ASSERT_TRUE(relay.listen());
        ClientEnd client;
        EXPECT_FALSE(client.openAt(relay.url()));
        EXPECT_EQ(client.connects, 0);
        EXPECT_EQ(client.errors.size(), 1);
        // disconnected is signalled even though connected never was; openAt() relies on that to
        // return before its 10 seconds are up.
        EXPECT_EQ(client.disconnects, 1);
        EXPECT_EQ(client.socket.state(), QAbstractSocket::UnconnectedState);
    }

    // What the client asked: version 13 with a fresh 16-byte key.
    RawRelayEnd relay;
    QByteArray head;
    relay.answer = [&head](const QByteArray &h) {
        head = h;
        // The refusal ends the opening quickly; the head has been copied by then, so the result of
        // openAt() does not matter below.
        return QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n");
    };
    ASSERT_TRUE(relay.listen());
    ClientEnd client;
    // arg() fills only the lowest-numbered marker: %1 takes the port, and the %2F behind it stays
    // as it is.
    client.openAt(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?x=%2F").arg(relay.server.serverPort())));
    EXPECT_TRUE(head.startsWith("GET /ws?x=%2F HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_EQ(headerOf(head, "Host"), "127.0.0.1:" + QByteArray::number(relay.server.serverPort()));
    EXPECT_EQ(headerOf(head, "Upgrade").toLower(), "websocket");
    EXPECT_EQ(headerOf(head, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(QByteArray::fromBase64(headerOf(head, "Sec-WebSocket-Key")).size(), 16);
}

TEST(RelayWebSocket, AServerThatBreaksTheProtocolGetsItsCloseCode)
{
    // Frames from a server must not be masked; the client says 1002 and ends.
    RawRelayEnd relay;
    // The handshake's answer and the masked frame leave in one write, so the frame may reach the
    // client in the same read as the head.
    relay.answer = [](const QByteArray &head) -> QByteArray {
        return upgradeAnswer(RelayWebSocket::acceptFor(headerOf(head, "Sec-WebSocket-Key"))) +
               WebSocketFrames::frame(WebSocketFrames::Opcode::text, "masked",
                                      WebSocketFrames::MaskKey{char(1), char(2), char(3), char(4)});
    };
    ASSERT_TRUE(relay.listen());
    ClientEnd client;
    client.socket.open(relay.url());
    ASSERT_TRUE(QTest::qWaitFor([&client] { return client.disconnects == 1; }, 10000));
    // The handshake itself was valid, so the client connects first and fails only on the frame.
    EXPECT_EQ(client.connects, 1);
    EXPECT_EQ(client.errors.size(), 1);
    EXPECT_TRUE(client.texts.isEmpty());
    // A masked close frame with a code and no reason takes 8 bytes: 2 of head, 4 of mask and 2 of
    // code.
    ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.received.size() >= 8; }, 5000));
    WebSocketFrames::Reader reader(true, 1024);
    QList<WebSocketFrames::Reader::Message> frames;
    ASSERT_TRUE(reader.feed(relay.received, frames));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].opcode, WebSocketFrames::Opcode::close);
    // The code is sent high byte first: 3 * 256 + 234 = 1002. Only two bytes are compared, since a
    // reason text may follow.
    EXPECT_EQ(frames[0].payload.left(2), QByteArray("\x03\xea", 2));
}
