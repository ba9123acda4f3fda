// Requests that try to write a request line of their own to a back-end: a
// method holding a line break and a second request, sent over the relay and
// the USB cable to a back-end that keeps its connections and answers every
// request it reads on them, as servers do. The frame is refused, the back-end
// sees no request of it, and a LAN phone asking next gets its own answer.
// Then a connection whose request the back-end refused is not used again.
#include "HostServiceFixture.h"

#include "ScriptedUsbPhone.h"
#include "support/FakeRelay.h"
#include "support/FakeUsbmuxd.h"

namespace
{

// A back-end on 127.0.0.1 that keeps every connection open and answers each
// request it reads on it, pipelined ones too, with "answer to <target>". A
// request to "/refuse" gets a 400; later, on the test's word, that connection
// gets the answer to a request nobody made, as a back-end that read the
// refused bytes otherwise than they were meant sends it.
struct KeptConnectionUpstream {
    struct Seen {
        int connection = 0;
        QByteArray requestLine;
    };
    QTcpServer server;
    QList<Seen> requests;
    QPointer<QTcpSocket> refused;
    int connections = 0;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                const int connection = ++connections;
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, connection] {
                    *buffer += socket->readAll();
                    while (answerOne(socket, *buffer, connection)) {
                    }
                });
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }

    // Reads one whole request off `buffer` and answers it; false while none is whole.
    bool answerOne(QTcpSocket *socket, QByteArray &buffer, int connection)
    {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return false;
        const QByteArray head = buffer.left(headEnd);
        qsizetype bodyLength = 0;
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-length:")) bodyLength = trimmed.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + bodyLength) return false;
        buffer.remove(0, headEnd + 4 + bodyLength);
        const QByteArray requestLine = head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
        requests.append({connection, requestLine});
        const QByteArray target = requestLine.split(' ').value(1);
        if (target == "/refuse") {
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n\r\nrefused");
            refused = socket;
            return true;
        }
        const QByteArray body = "answer to " + target;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return true;
    }

    // Writes the stray answer on the refused request's connection; true once
    // it has left.
    bool sendStray()
    {
        if (!refused) return false;
        refused->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\nSMUGGLED");
        return QTest::qWaitFor([this] { return !refused || refused->bytesToWrite() == 0; }, 5000) && refused;
    }

    QList<QByteArray> requestLines() const
    {
        QList<QByteArray> out;
        for (const Seen &seen : requests)
            out.append(seen.requestLine);
        return out;
    }
};

// The method of the user trial's frame: a request line, a header, the end of
// a head, then a second request whose last header takes in the line that the
// host writes after the method.
constexpr const char *kSmugglingMethod = "GET /echo?first=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                         "GET /echo?SMUGGLED=1 HTTP/1.1\r\nX-Junk:";

nlohmann::ordered_json smugglingFrame(const char *id, const QString &token)
{
    return {{"type", "request"},
            {"id", id},
            {"method", kSmugglingMethod},
            {"path", "/v1/models"},
            {"headers", {{"x-parvel-token", token.toStdString()}}}};
}

} // namespace

class RequestLineInjectionTest : public HostServiceTest
{
protected:
    void SetUp() override
    {
        HostServiceTest::SetUp();
        ASSERT_TRUE(upstream.listen());
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), upstream.server.serverPort());
        ASSERT_TRUE(relayService.listen());
        relayClient = std::make_unique<DesktopRelayClient>();
        ASSERT_TRUE(usbmuxd.listen());
        UsbmuxdClient::setSocketPathForTesting(usbmuxd.socketPath());
        usb->setDelaysForTesting(100, 100);
        ASSERT_TRUE(phone.listen());
        usbmuxd.phonePort = phone.server.serverPort();
    }

    KeptConnectionUpstream upstream;
    FakeRelay relayService;
    FakeUsbmuxd usbmuxd;
    ScriptedPhone phone;
};

TEST_F(RequestLineInjectionTest, ASecondRequestInAMethodNeverReachesTheBackend)
{
    DesktopHostService &host = make();
    service->setRelayUrlForTesting(relayService.wsUrl());
    load();
    TestUtil::await(host.setEnabled(true));
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.isRelayConnected() && host.isUsbPeerConnected(); }, 10000));
    ASSERT_TRUE(host.isLanListening());
    const QString token = *host.authToken();

    // The relay's operator holds the token (it is in the registration
    // address); whatever is on the cable may have paired once.
    relayService.send(smugglingFrame("relay-1", token));
    phone.send(QByteArray::fromStdString(smugglingFrame("usb-1", token).dump()) + '\n');
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return !relayService.framesOf(QStringLiteral("relay-1")).isEmpty() && !phone.framesOf("usb-1").isEmpty();
        },
        10000));
    for (const QList<nlohmann::ordered_json> &frames :
         {relayService.framesOf(QStringLiteral("relay-1")), phone.framesOf("usb-1")}) {
        ASSERT_EQ(frames.size(), 1);
        EXPECT_EQ(frames[0].value("type", ""), "response-error");
        EXPECT_EQ(frames[0].value("status", 0), 400);
    }
    EXPECT_TRUE(upstream.requests.isEmpty()) << upstream.requestLines().join(" | ").toStdString();

    // An honest phone on the LAN asks next, and gets its own answer.
    const PinnedReply models = lanPhoneGet(QStringLiteral("/v1/models"), token, *host.lanFingerprint());
    EXPECT_EQ(models.status, 200);
    EXPECT_EQ(models.body, "answer to /v1/models");
    EXPECT_EQ(upstream.requestLines(), QList<QByteArray>{"GET /v1/models HTTP/1.1"});
}

TEST_F(RequestLineInjectionTest, AConnectionWhoseRequestTheBackendRefusedServesNoOther)
{
    // On the LAN's channel, which carries no token of its own.
    QList<OrderedJson> frames = run(request(R"({"id":1,"path":"/refuse"})"));
    EXPECT_EQ(frames.value(0).value("status", 0), 400);
    EXPECT_EQ(textOf(frames), QStringLiteral("refused"));
    ASSERT_TRUE(upstream.sendStray());
    frames = run(request(R"({"id":2,"path":"/v1/models"})"));
    EXPECT_EQ(frames.value(0).value("status", 0), 200);
    EXPECT_EQ(textOf(frames), QStringLiteral("answer to /v1/models"));
    ASSERT_EQ(upstream.requests.size(), 2);
    EXPECT_NE(upstream.requests[1].connection, upstream.requests[0].connection);

    // An answer the back-end gave gladly leaves its connection for the next request.
    EXPECT_EQ(textOf(run(request(R"({"id":3,"path":"/v1/models"})"))), QStringLiteral("answer to /v1/models"));
    ASSERT_EQ(upstream.requests.size(), 3);
    EXPECT_EQ(upstream.requests[2].connection, upstream.requests[1].connection);
}
