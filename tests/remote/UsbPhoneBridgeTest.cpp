// The phone's end of the USB cable: the local HTTP proxy and the control
// connection, driven by a scripted computer on the control port and raw HTTP
// clients on the proxy port, all on 127.0.0.1.
#include "remote/OwnUserTcpServer.h"
#include "remote/UsbBridgeService.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

#include <unistd.h>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// The computer across the cable: dials the control port and keeps its lines.
struct ScriptedMac {
    QTcpSocket socket;
    // Everything received since connecting, never trimmed. The helpers below parse it afresh on
    // each call, so their counts and indexes run over the whole connection.
    QByteArray received;

    // The handler is attached before dialling so that no early bytes are missed. It captures this,
    // so the object must stay at its address while connected.
    bool connect(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    QList<OrderedJson> lines() const
    {
        QList<OrderedJson> out;
        // Each message ends in a newline, so the split leaves an empty last piece, which is
        // skipped.
        for (const QByteArray &line : received.split('\n'))
            if (!line.isEmpty()) out.append(OrderedJson::parse(line.toStdString(), nullptr, false));
        return out;
    }
    // Keeps the order of arrival, so index 1 is the second message of that type on this
    // connection.
    QList<OrderedJson> ofType(const std::string &type) const
    {
        QList<OrderedJson> out;
        for (const OrderedJson &line : lines())
            if (line.value("type", std::string()) == type) out.append(line);
        return out;
    }
    // The count is a total, not a number of new messages: after two requests, waiting for the next
    // one means asking for 3. The wait runs the event loop, which the sockets need to make
    // progress.
    bool waitForType(const std::string &type, int count = 1)
    {
        return QTest::qWaitFor([this, type, count] { return ofType(type).size() >= count; }, 5000);
    }
    // One message per line. dump() without an indent writes no raw line breaks and escapes those
    // inside strings, so the added newline is the only separator.
    void send(const OrderedJson &message) { socket.write(QByteArray::fromStdString(message.dump()) + '\n'); }
};

// An app request written by hand, so headers and early closes are the test's.
struct AppRequest {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;
    // Set by the socket's disconnected signal, so it stays false if the connection never came up.
    bool closed = false;

    // Sends the bytes as they are, with no HTTP client adding or merging headers. The handlers
    // capture this, so a request has to stay where it was built.
    AppRequest(quint16 port, const QByteArray &bytes)
    {
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [this] { received += socket->readAll(); });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(), [this] { closed = true; });
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (socket->waitForConnected(5000)) socket->write(bytes);
    }
    // Works as an end-of-answer signal because the requests in these tests that wait for a close
    // ask for Connection: close or are dropped by the bridge.
    bool waitClosed()
    {
        return QTest::qWaitFor([this] { return closed; }, 5000);
    }
    // A status line begins "HTTP/1.1 200": nine characters up to the space, then three digits.
    // With nothing received this gives 0.
    int status() const { return received.mid(9, 3).toInt(); }
    QByteArray head() const { return received.left(received.indexOf("\r\n\r\n")); }
    // The body, chunked framing undone.
    QByteArray body() const
    {
        // The four skipped bytes are the blank line that ends the head.
        QByteArray rest = received.mid(received.indexOf("\r\n\r\n") + 4);
        if (!head().toLower().contains("transfer-encoding: chunked")) return rest;
        QByteArray out;
        // Each chunk is a hexadecimal size, a line break, the data and another line break. For
        // "4\r\npart\r\n0\r\n\r\n" lineEnd is 1 and size is 4, so "part" is taken and the rest
        // starts 1 + 2 + 4 + 2 = 9 bytes on, where size 0 ends the loop.
        while (true) {
            const qsizetype lineEnd = rest.indexOf("\r\n");
            // No complete size line yet: return what has arrived. This lets a test poll body()
            // while the answer is still streaming.
            if (lineEnd < 0) return out;
            bool ok = false;
            const int size = rest.left(lineEnd).toInt(&ok, 16);
            if (!ok || size == 0) return out;
            out += rest.mid(lineEnd + 2, size);
            rest = rest.mid(lineEnd + 2 + size + 2);
        }
    }
    // The zero-size chunk is the proper end of a chunked answer; one that was cut off lacks it
    // even though the socket is closed.
    bool chunkedComplete() const { return received.endsWith("0\r\n\r\n"); }
};

QByteArray usbTestGet(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// size() counts bytes, as Content-Length requires, so a body with umlauts or emoji is announced
// correctly.
QByteArray usbTestPost(const QByteArray &target, const QByteArray &body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// Each test gets its own running bridge. AppRequest plays the app on the HTTP port and ScriptedMac
// the computer on the control port; the bridge turns requests into JSON lines for the computer and
// its reply messages back into HTTP answers.
class UsbPhoneBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bridge = std::make_unique<UsbBridgeService>();
        // Port 0 lets the system choose free ports, so tests don't collide with each other or a
        // real bridge. The chosen ones are read back with httpPort() and controlPort().
        bridge->setPortsForTesting(0, 0);
        TestUtil::await(bridge->start());
        ASSERT_TRUE(bridge->isRunning());
    }
    void TearDown() override
    {
        // Stopping is asynchronous and has to finish before the object is destroyed.
        if (bridge) TestUtil::await(bridge->stop());
        bridge.reset();
        // The table path is static and outlives the bridge, so an override by one test would
        // otherwise reach the next.
        OwnUserTcpServer::setTcpTablePathForTesting({});
        // Objects given to deleteLater() are destroyed here instead of lingering into the next
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A computer attached and greeted.
    std::unique_ptr<ScriptedMac> attach()
    {
        // On the heap so that the address captured by the read handler stays valid after the
        // return. The caller must hold on to the result: destroying it closes the connection, and
        // the bridge sees the computer leave.
        auto mac = std::make_unique<ScriptedMac>();
        EXPECT_TRUE(mac->connect(bridge->controlPort()));
        // The dialling side can be connected before the bridge has accepted, so the bridge's own
        // view is awaited too.
        EXPECT_TRUE(QTest::qWaitFor([this] { return bridge->isMacConnected(); }, 5000));
        return mac;
    }

    std::unique_ptr<UsbBridgeService> bridge;
};

TEST_F(UsbPhoneBridgeTest, WithoutAComputerARequestGetsTheNotAttachedAnswer)
{
    AppRequest request(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(request.waitClosed());
    // The request is neither held back for a computer that may come later nor just dropped; it is
    // answered with a status and a JSON error.
    EXPECT_EQ(request.status(), 503);
    EXPECT_TRUE(request.head().toLower().contains("content-type: application/json"));
    EXPECT_EQ(OrderedJson::parse(request.body().toStdString()),
              OrderedJson::parse(R"({"error":"USB Mode is on but Parvel Connect is not attached. Plug your iPhone )"
                                 R"(into the computer running Parvel."})"));
}

TEST_F(UsbPhoneBridgeTest, RequestsGoAsLinesAndFramesComeBackIntoTheResponse)
{
    // Created before attach(), or the first connection signal would be missed.
    QSignalSpy cable(bridge.get(), &UsbBridgeService::connectionChanged);
    std::unique_ptr<ScriptedMac> mac = attach();
    ASSERT_EQ(cable.size(), 1);
    EXPECT_TRUE(cable[0][0].toBool());
    mac->send({{"type", "hello"}, {"version", "2.1.0"}});
    ASSERT_TRUE(QTest::qWaitFor([this] { return bridge->macName().has_value(); }, 5000));
    EXPECT_EQ(*bridge->macName(), QStringLiteral("Parvel Connect")) << "a hello without a name";

    // A query, a header sent twice, an empty body.
    AppRequest first(bridge->httpPort(), "GET /v1/models?limit=2 HTTP/1.1\r\nHost: 127.0.0.1:2347\r\n"
                                         "X-Tag: a\r\nX-Tag: b\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(mac->waitForType("request"));
    const OrderedJson sent = mac->ofType("request")[0];
    // Ids are strings on the cable and count up from "1" for each bridge.
    EXPECT_EQ(sent["id"], "1");
    EXPECT_EQ(sent["method"], "GET");
    EXPECT_EQ(sent["path"], "/v1/models?limit=2");
    EXPECT_EQ(sent["body"], "");
    // The field is present only for a Base64 body; without it the body is plain text.
    EXPECT_FALSE(sent.contains("bodyEncoding"));
    // Header names arrive in lower case, and the two X-Tag lines are joined with a comma. Host and
    // Content-Length are left out.
    EXPECT_EQ(sent["headers"]["x-tag"], "a,b");
    EXPECT_FALSE(sent["headers"].contains("host"));
    EXPECT_FALSE(sent["headers"].contains("content-length"));

    // A chunk before the start is dropped; the start without status is 200;
    // Base64 chunks are written as bytes, others as their text.
    mac->send({{"type", "response-chunk"}, {"id", "1"}, {"data", "early"}});
    // The id is a number here and a string in the other messages; both must find the same request.
    // The length of 999 must not reach the app, because the answer is sent chunked.
    mac->send({{"type", "response-start"},
               {"id", 1},
               {"headers", {{"content-type", "application/json"}, {"content-length", "999"}}}});
    // The body is split in mid-word: this part decodes to {"da and the next brings ta":[]} as
    // text, which together make {"data":[]}.
    mac->send({{"type", "response-chunk"},
               {"id", "1"},
               {"data", QByteArray("{\"da").toBase64().toStdString()},
               {"encoding", "base64"}});
    mac->send({{"type", "response-chunk"}, {"id", "1"}, {"data", "ta\":[]}"}});
    // No request has the id 99, so this has to vanish without touching request 1.
    mac->send({{"type", "response-chunk"}, {"id", "99"}, {"data", "stray"}});
    mac->send({{"type", "response-end"}, {"id", "1"}});
    ASSERT_TRUE(first.waitClosed());
    EXPECT_EQ(first.status(), 200);
    EXPECT_TRUE(first.head().toLower().contains("content-type: application/json"));
    EXPECT_FALSE(first.head().contains("999")) << "the framing is the proxy's own";
    // The exact match also shows that neither "early" nor "stray" slipped into the body.
    EXPECT_EQ(first.body(), "{\"data\":[]}");
    EXPECT_TRUE(first.chunkedComplete());

    // An error before the start: its status and text, or 502 and the default.
    AppRequest second(bridge->httpPort(), usbTestPost("/v1/chat/completions", "{}"));
    AppRequest third(bridge->httpPort(), usbTestGet("/api/tags"));
    // The first request still counts, so three in total means both new ones have arrived.
    ASSERT_TRUE(mac->waitForType("request", 3));
    EXPECT_EQ(mac->ofType("request")[1]["body"], "{}");
    mac->send({{"type", "response-error"}, {"id", "2"}, {"status", 404}, {"error", "No model"}});
    mac->send({{"type", "response-error"}, {"id", "3"}});
    ASSERT_TRUE(second.waitClosed());
    ASSERT_TRUE(third.waitClosed());
    EXPECT_EQ(second.status(), 404);
    EXPECT_EQ(OrderedJson::parse(second.body().toStdString())["error"], "No model");
    EXPECT_EQ(third.status(), 502);
    EXPECT_EQ(OrderedJson::parse(third.body().toStdString())["error"], "USB bridge error");
    // Finished and failed requests alike must leave the pending list.
    EXPECT_EQ(bridge->pendingCount(), 0);
}

// The computer asks for the pairing's token on the cable as elsewhere: every
// request carries the token this bridge is given, in place of one the app sent.
TEST_F(UsbPhoneBridgeTest, RequestsCarryThePairingToken)
{
    QString token = QStringLiteral("pairing-token");
    // The lambda captures the token by reference, so the later assignment shows whether the bridge
    // asks again for each request.
    bridge->setTokenProvider([&token] { return token; });
    std::unique_ptr<ScriptedMac> mac = attach();
    AppRequest first(bridge->httpPort(), "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Parvel-Token: stale\r\n"
                                         "Connection: close\r\n\r\n");
    ASSERT_TRUE(mac->waitForType("request"));
    // The whole headers object is compared, which shows that the stale token was replaced, not
    // joined to the new one as a repeated header would be. Ordered JSON also compares the order of
    // keys.
    EXPECT_EQ(mac->ofType("request")[0]["headers"],
              OrderedJson::parse(R"({"connection":"close","x-parvel-token":"pairing-token"})"));
    // Read when each request goes: a new pairing's token goes with the next one.
    token = QStringLiteral("new-pairing");
    AppRequest second(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mac->ofType("request").size() == 2; }, 5000));
    EXPECT_EQ(mac->ofType("request")[1]["headers"]["x-parvel-token"], "new-pairing");
    // Without a pairing nothing is added.
    EXPECT_FALSE(UsbBridgeService::requestMessage(QStringLiteral("3"), "GET", "/", {}, {})["headers"].contains(
        "x-parvel-token"));
}

TEST_F(UsbPhoneBridgeTest, ABodyThatIsNotTextGoesAsBase64)
{
    std::unique_ptr<ScriptedMac> mac = attach();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The PNG signature starts with the byte 0x89, which cannot begin a UTF-8 character, so this
    // body can't travel as a JSON string as it is.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    AppRequest upload(bridge->httpPort(), "POST /upload/image HTTP/1.1\r\nHost: x\r\nContent-Type: image/png\r\n"
                                          "Content-Length: " +
                                              QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
    ASSERT_TRUE(mac->waitForType("request"));
    const OrderedJson sent = mac->ofType("request")[0];
    EXPECT_EQ(sent["bodyEncoding"], "base64");
    // Decoding must give back the image byte for byte.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(sent["body"].get<std::string>())), png);

    // Text in any script stays text.
    AppRequest text(bridge->httpPort(), usbTestPost("/v1/chat/completions", "{\"q\":\"Grüße 😀\"}"));
    ASSERT_TRUE(mac->waitForType("request", 2));
    EXPECT_EQ(mac->ofType("request")[1]["body"], "{\"q\":\"Grüße 😀\"}");
    EXPECT_FALSE(mac->ofType("request")[1].contains("bodyEncoding"));
}

TEST_F(UsbPhoneBridgeTest, StoppingAReplyCancelsOnlyGenerationsAndAGoneAppCancelsItsRequest)
{
    std::unique_ptr<ScriptedMac> mac = attach();
    // The query string is there on purpose: the path must still be recognised as a generation.
    AppRequest chat(bridge->httpPort(), usbTestPost("/v1/chat/completions?stream=1", "{}"));
    AppRequest models(bridge->httpPort(), usbTestGet("/api/v1/models"));
    ASSERT_TRUE(mac->waitForType("request", 2));
    mac->send({{"type", "response-start"}, {"id", "1"}});
    mac->send({{"type", "response-chunk"}, {"id", "1"}, {"data", "data: {}\n\n"}});
    // Waits until the chunk has reached the app, so the cancellation hits an answer already under
    // way.
    ASSERT_TRUE(QTest::qWaitFor([&chat] { return chat.body() == "data: {}\n\n"; }, 5000));

    bridge->cancelGenerations();
    ASSERT_TRUE(mac->waitForType("cancel"));
    ASSERT_TRUE(chat.waitClosed());
    EXPECT_EQ(mac->ofType("cancel")[0], OrderedJson::parse(R"({"type":"cancel","id":"1"})"));
    // The model list is still waiting; only the chat request was dropped.
    EXPECT_EQ(bridge->pendingCount(), 1);
    // The computer may have sent this before it saw the cancel, so a chunk for a forgotten id must
    // do no harm to the other request.
    mac->send({{"type", "response-chunk"}, {"id", "1"}, {"data", "late"}});
    mac->send({{"type", "response-start"}, {"id", "2"}, {"status", 200}});
    mac->send({{"type", "response-chunk"}, {"id", "2"}, {"data", "[]"}});
    mac->send({{"type", "response-end"}, {"id", "2"}});
    ASSERT_TRUE(models.waitClosed());
    EXPECT_EQ(models.body(), "[]");
    // Still the one from the chat: a request that ends normally sends no cancel.
    EXPECT_EQ(mac->ofType("cancel").size(), 1);

    // The app goes away before the end: the computer is told to cancel.
    AppRequest leaving(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(mac->waitForType("request", 3));
    // abort() drops the connection at once, as when the app is closed while waiting for its
    // answer.
    leaving.socket->abort();
    ASSERT_TRUE(mac->waitForType("cancel", 2));
    EXPECT_EQ(mac->ofType("cancel")[1]["id"], "3");
    EXPECT_EQ(bridge->pendingCount(), 0);
}

TEST_F(UsbPhoneBridgeTest, TheComputerGoingAwayOrStoppingAnswersWaitingRequests)
{
    QSignalSpy cable(bridge.get(), &UsbBridgeService::connectionChanged);
    std::unique_ptr<ScriptedMac> first = attach();
    AppRequest waiting(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(first->waitForType("request"));

    // A second computer connection replaces the first; the first's end fails nothing.
    std::unique_ptr<ScriptedMac> second = std::make_unique<ScriptedMac>();
    ASSERT_TRUE(second->connect(bridge->controlPort()));
    // The replacement is announced with a second true, with no false in between.
    ASSERT_TRUE(QTest::qWaitFor([&cable] { return cable.size() == 2; }, 5000));
    EXPECT_TRUE(cable[1][0].toBool());
    ASSERT_TRUE(QTest::qWaitFor([&first] { return first->socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    // Gives a late reaction to the first connection's end time to show up; checked at once, the
    // count could pass too early.
    QTest::qWait(50);
    EXPECT_EQ(cable.size(), 2);
    // The request had gone out to the first computer, yet it stays pending across the replacement.
    EXPECT_EQ(bridge->pendingCount(), 1);

    // The current one goes: waiting requests hear why.
    second->socket.disconnectFromHost();
    ASSERT_TRUE(waiting.waitClosed());
    EXPECT_EQ(waiting.status(), 503);
    EXPECT_EQ(OrderedJson::parse(waiting.body().toStdString())["error"], "Computer disconnected");
    // An ASSERT, because the next line reads the third entry.
    ASSERT_EQ(cable.size(), 3);
    EXPECT_FALSE(cable[2][0].toBool());
    EXPECT_FALSE(bridge->isMacConnected());

    // Stopping with one request waiting and one started.
    std::unique_ptr<ScriptedMac> third = attach();
    AppRequest before(bridge->httpPort(), usbTestGet("/v1/models"));
    AppRequest started(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(third->waitForType("request", 2));
    // The id is read from the message; it is the third of this bridge, after the waiting request
    // and "before".
    const QString startedId = QString::fromStdString(third->ofType("request")[1]["id"].get<std::string>());
    third->send({{"type", "response-start"}, {"id", startedId.toStdString()}});
    third->send({{"type", "response-chunk"}, {"id", startedId.toStdString()}, {"data", "part"}});
    ASSERT_TRUE(QTest::qWaitFor([&started] { return started.body() == "part"; }, 5000));
    // The two requests must end differently: "before" can still get an error answer, while the
    // status and first chunk of "started" are already out, so it can only be cut off.
    TestUtil::await(bridge->stop());
    ASSERT_TRUE(before.waitClosed());
    ASSERT_TRUE(started.waitClosed());
    EXPECT_EQ(OrderedJson::parse(before.body().toStdString())["error"], "USB bridge stopped");
    EXPECT_FALSE(started.chunkedComplete()) << "a started answer breaks off";
    EXPECT_FALSE(cable.last()[0].toBool());
    // Port 0 stands for not listening, so a stopped bridge reports no stale port.
    EXPECT_EQ(bridge->httpPort(), 0);

    // Ids go on counting after a new start.
    TestUtil::await(bridge->start());
    // The ports are chosen anew at each start, so attach() and the request below read them from
    // the bridge again.
    std::unique_ptr<ScriptedMac> fourth = attach();
    AppRequest after(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(fourth->waitForType("request"));
    // Ids 1 to 3 were used before the stop. Starting over at 1 would let a late message for an old
    // request match a new one.
    EXPECT_EQ(fourth->ofType("request")[0]["id"], "4");
}

TEST_F(UsbPhoneBridgeTest, BadLinesAreSkippedAndAnEndlessLineEndsTheConnection)
{
    std::unique_ptr<ScriptedMac> mac = attach();
    AppRequest request(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(mac->waitForType("request"));
    // Text that isn't JSON, a JSON array, invalid UTF-8, an empty line and an unrelated ping all
    // come before a valid start, which must still work. The end message is cut in the middle to
    // show that the bridge keeps an unfinished line.
    mac->socket.write("not json\n[1,2]\n\xff\xfe\n\n{\"type\":\"ping\"}\n{\"type\":\"response-start\",\"id\":\"1\"}\n"
                      "{\"type\":\"response-end\",");
    // Keeps the two halves apart so that they are likely to arrive in separate reads.
    QTest::qWait(50);
    mac->socket.write("\"id\":\"1\"}\n");
    ASSERT_TRUE(request.waitClosed());
    EXPECT_EQ(request.status(), 200);

    bridge->setMaxLineBytesForTesting(1024);
    // 2000 bytes without a newline exceed the limit of 1024, so the bridge ends the connection
    // instead of buffering on.
    mac->socket.write(QByteArray(2000, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !bridge->isMacConnected(); }, 5000));
}

TEST_F(UsbPhoneBridgeTest, PortsInUseFailTheStartAndLeaveNothingBound)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    UsbBridgeService other;
    // Only the control port is taken; the HTTP port is free. A start that fails on one must
    // therefore also release the other.
    other.setPortsForTesting(0, taken.serverPort());
    // The failure of start() is caught and turned into its text, which has to name the port in
    // use.
    const QString failure = TestUtil::await(TestUtil::catchFailure(other.start()));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("port %1").arg(taken.serverPort()))) << failure.toStdString();
    EXPECT_FALSE(other.isRunning());
    // Both ports read 0 again, including the one that could have been bound.
    EXPECT_EQ(other.httpPort(), 0);
    EXPECT_EQ(other.controlPort(), 0);
}

TEST(UsbPhoneBridgeOwner, TheSocketOwnerIsReadFromTheKernelTable)
{
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:092B 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:092B 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:C350 0100007F:092B 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
        "   3: 0200007F:C351 0100007F:092B 01 00000000:00000000 00:00000000 00000000     0        0 4 1\n"
        "   4: garbage\n";
    const quint32 loopback = 0x7F000001;
    // The peer's own socket: local = the peer, remote = our listener.
    EXPECT_EQ(OwnUserTcpServer::socketOwnerUid(table, loopback, 50000, loopback, 2347), 1001u);
    EXPECT_EQ(OwnUserTcpServer::socketOwnerUid(table, 0x7F000002, 50001, loopback, 2347), 0u);
    EXPECT_FALSE(OwnUserTcpServer::socketOwnerUid(table, loopback, 50001, loopback, 2347));
    // The remote end counts as well: a connection to another port than 2347 is not ours.
    EXPECT_FALSE(OwnUserTcpServer::socketOwnerUid(table, loopback, 50000, loopback, 2348));
    EXPECT_FALSE(OwnUserTcpServer::socketOwnerUid({}, loopback, 50000, loopback, 2347));
}

TEST_F(UsbPhoneBridgeTest, ConnectionsOfOtherUsersAreRefused)
{
    // This process's own connections pass (the real table).
    std::unique_ptr<ScriptedMac> mac = attach();
    ASSERT_TRUE(bridge->isMacConnected());

    // A table in which the connecting socket belongs to nobody we know.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tcp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("  sl  local_address rem_address   st\n");
    // Closing writes out the buffered text before the bridge is pointed at the file.
    file.close();
    // Set only after the computer has attached, so its connection passed with the real table and
    // just the later ones are looked up in this one.
    OwnUserTcpServer::setTcpTablePathForTesting(path);
    QSignalSpy cable(bridge.get(), &UsbBridgeService::connectionChanged);
    ScriptedMac intruder;
    // The result is not checked: the system can complete the connection before the bridge looks at
    // its owner and closes it.
    intruder.connect(bridge->controlPort());
    ASSERT_TRUE(
        QTest::qWaitFor([&intruder] { return intruder.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(cable.size(), 0) << "the computer's connection stays";
    EXPECT_TRUE(bridge->isMacConnected());
    AppRequest request(bridge->httpPort(), usbTestGet("/v1/models"));
    ASSERT_TRUE(request.waitClosed());
    // A refused app gets a bare close, without even an error answer.
    EXPECT_TRUE(request.received.isEmpty());
    // The request also never reached the attached computer.
    EXPECT_EQ(mac->ofType("request").size(), 0);
}
