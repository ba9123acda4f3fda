// A large answer over Qt's TLS socket (the cloud host's) goes to the socket
// in pieces as the reader takes them: what waits for a slow reader stays
// with the HTTP layer, counted there (and by the connection budget), and
// TLS holds one piece of it, so a connection that got a large answer does
// not keep a buffer of that size for its life. A reader that takes it in the
// end gets every byte in order.
#include "cloud/PgCluster.h"
#include "cloud/RawHostClient.h"

#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1Server.h"

#include <QFile>
#include <QPointer>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

QByteArray numberedBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 seed = 7;
    for (char &c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return bytes;
}

TEST(TlsAnswerPieces, ALargeAnswerWaitsForItsReaderOutsideTls)
{
    PgCluster &cluster = PgCluster::shared();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(cluster.certificateFile()).value(0));
    QFile keyFile(cluster.keyFile());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    auto *listener = new QSslServer;
    listener->setSslConfiguration(tls);
    ASSERT_TRUE(listener->listen(QHostAddress::LocalHost));
    const QByteArray body = numberedBytes(16 * 1024 * 1024);
    QPointer<Http1Connection> served;
    Http1Server server(listener, [&](Http1Connection *connection) {
        served = connection;
        connection->respond(200, {{"Content-Type", "application/octet-stream"}}, body);
        connection->requestDone();
    });

    QSslSocket reader;
    reader.setSslConfiguration(RawHostClient::trustingTheTestHost());
    reader.setPeerVerifyName(QStringLiteral("127.0.0.1"));
    // A reader that takes nothing for now, behind a small window.
    reader.setReadBufferSize(16 * 1024);
    reader.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    QObject::connect(&reader, &QSslSocket::encrypted, &reader,
                     [&] { reader.write("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
    reader.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return served && served->responseStarted(); }, 20000));
    QSslSocket *socket = served->findChild<QSslSocket *>();
    ASSERT_NE(socket, nullptr);
    const auto heldByTls = [socket] { return socket->bytesToWrite() + socket->encryptedBytesToWrite(); };
    // The kernel's buffers fill and the rest waits: most of it with the HTTP layer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return served->pendingBytes() > 0 && heldByTls() > 0; }, 20000));
    EXPECT_GT(served->pendingBytes(), body.size() / 2);
    // A piece of 64 KiB (and the next, handed over as the last left TLS's
    // own buffer), not the answer.
    EXPECT_LE(heldByTls(), 2 * 64 * 1024 + 16 * 1024) << served->pendingBytes();

    reader.setReadBufferSize(0);
    QByteArray received;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            received += reader.readAll();
            return received.size() >= body.size() + 40 || reader.state() != QAbstractSocket::ConnectedState;
        },
        60000));
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 "));
    EXPECT_TRUE(received.mid(headEnd + 4) == body);
    EXPECT_TRUE(QTest::qWaitFor([&] { return served && served->pendingBytes() == 0; }, 10000));
}

} // namespace
