// The USB cable: usbmuxd's frames and property lists, its device listener and
// tunnels against a fake usbmuxd on a socket in the test's folder, and the
// desktop bridge dialling a scripted phone on 127.0.0.1 through it, with the
// home host service on top.
#include "HostServiceFixture.h"

#include "ScriptedUsbPhone.h"
#include "desktop/homehost/ui/DesktopHostScreenModel.h"
#include "support/FakeUsbmuxd.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace
{

// Runs the event loop until `done` (qWaitFor sleeps between its passes, and
// a body moving through several small buffers would take a pass per hop).
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(2);
    loop.exec();
    return done();
}

// An upstream that sends a binary body as fast as its reader takes it and
// counts what it could write.
struct CountingUpstream {
    QTcpServer server;
    qint64 bodyBytes = 0;
    qint64 sent = 0;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(bodyBytes) + "\r\n\r\n");
                    const auto fill = [this, socket] {
                        while (sent < bodyBytes && socket->bytesToWrite() < 256 * 1024) {
                            const qint64 size = std::min<qint64>(64 * 1024, bodyBytes - sent);
                            socket->write(pieceAt(sent, size));
                            sent += size;
                        }
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, fill);
                    fill();
                });
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }
    static QByteArray pieceAt(qint64 offset, qint64 size)
    {
        QByteArray out(size, Qt::Uninitialized);
        char *bytes = out.data();
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(((offset + i) * 131 + ((offset + i) >> 12)) & 0xff);
        return out;
    }
};

} // namespace

class UsbBridgeTest : public HostServiceTest
{
protected:
    void SetUp() override
    {
        HostServiceTest::SetUp();
        ASSERT_TRUE(fake.listen());
        UsbmuxdClient::setSocketPathForTesting(fake.socketPath());
        usb->setDelaysForTesting(100, 100);
        usb->setServerVersion(QStringLiteral("2.1.0"));
    }
    void TearDown() override
    {
        if (usb) TestUtil::await(usb->stop());
        QTest::qWait(20);
        HostServiceTest::TearDown();
    }

    int connects() const
    {
        int n = 0;
        for (const QVariantMap &m : fake.received)
            if (m.value(QStringLiteral("MessageType")) == QStringLiteral("Connect")) ++n;
        return n;
    }

    FakeUsbmuxd fake;
    ScriptedPhone phone;
};

TEST_F(UsbBridgeTest, FramesAreReadWholeInOrderAndBadOnesCostOnlyThemselves)
{
    UsbmuxdFramer framer(nullptr);
    QList<QVariantMap> messages;
    QStringList errors;
    QObject::connect(&framer, &UsbmuxdFramer::message, [&](const QVariantMap &m) { messages.append(m); });
    QObject::connect(&framer, &UsbmuxdFramer::error, [&](const QString &e) { errors.append(e); });

    const QByteArray one = FakeUsbmuxd::message(
        {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 0}});
    const QByteArray two = FakeUsbmuxd::message(
        {{QStringLiteral("MessageType"), QStringLiteral("Detached")}, {QStringLiteral("DeviceID"), -4}});
    // Split over reads: delivered once, when whole.
    for (qsizetype at = 0; at < one.size(); at += 5)
        framer.feed(one.mid(at, 5));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].value(QStringLiteral("Number")).toLongLong(), 0);
    // Two frames in one read, a frame of another type between them, an empty one and an unreadable one.
    framer.feed(two + FakeUsbmuxd::frame(QStringLiteral("<dict/>"), 7) +
                FakeUsbmuxd::frame(QStringLiteral("no list here")) +
                QByteArray("\x10\0\0\0\1\0\0\0\x08\0\0\0\0\0\0\0", 16) + one);
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[1].value(QStringLiteral("DeviceID")).toLongLong(), -4);
    EXPECT_TRUE(messages[2].isEmpty()) << "a frame of 16 bytes is an empty list";
    EXPECT_EQ(messages[3].value(QStringLiteral("MessageType")), QStringLiteral("Result"));
    EXPECT_EQ(errors.size(), 1) << "only the unreadable list is an error";

    // The largest frame is read; one byte more ends the connection.
    QByteArray largest = FakeUsbmuxd::frame(QString(int(UsbmuxdFramer::kMaxFrame) - 16, QLatin1Char(' ')));
    framer.feed(largest);
    EXPECT_EQ(errors.size(), 2) << "a frame of spaces holds no list";
    QByteArray tooLong(16, '\0');
    qToLittleEndian<quint32>(UsbmuxdFramer::kMaxFrame + 1, tooLong.data());
    framer.feed(tooLong + one);
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.last(), QStringLiteral("usbmuxd: invalid frame length 5242881"));
    EXPECT_EQ(messages.size(), 4) << "nothing is read after a bad length";
}

TEST_F(UsbBridgeTest, MessagesAreWrittenAsUsbmuxdReadsThem)
{
    const QByteArray first =
        UsbmuxdClient::buildPlistMessage({{QStringLiteral("MessageType"), QStringLiteral("Connect")},
                                          {QStringLiteral("DeviceID"), 7},
                                          {QStringLiteral("PortNumber"), UsbmuxdClient::kPortNumberField},
                                          {QStringLiteral("Note"), QStringLiteral("a<b>&c")},
                                          {QStringLiteral("ProgName"), QStringLiteral("other")}});
    const QByteArray second = UsbmuxdClient::buildPlistMessage({});
    EXPECT_EQ(qFromLittleEndian<quint32>(first.constData()), quint32(first.size()));
    EXPECT_EQ(qFromLittleEndian<quint32>(first.constData() + 4), 1u);
    EXPECT_EQ(qFromLittleEndian<quint32>(first.constData() + 8), 8u);
    EXPECT_EQ(qFromLittleEndian<quint32>(second.constData() + 12),
              qFromLittleEndian<quint32>(first.constData() + 12) + 1);
    const QString xml = QString::fromUtf8(first.mid(16));
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
                                              "\"-//Apple//DTD PLIST 1.0//EN\"")));
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<key>ClientVersionString</key>\n<string>parvel</string>\n<key>ProgName</key>\n"
                                    "<string>other</string>\n<key>kLibUSBMuxVersion</key>\n<integer>3</integer>\n"
                                    "<key>MessageType</key>\n<string>Connect</string>\n<key>DeviceID</key>\n"
                                    "<integer>7</integer>\n<key>PortNumber</key>\n<integer>11273</integer>\n")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<string>a&lt;b&gt;&amp;c</string>")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</dict></plist>\n")));
    EXPECT_EQ(UsbmuxdClient::kPortNumberField, qToBigEndian<quint16>(quint16(UsbmuxdClient::kPhonePort)));

    const std::optional<QVariantMap> read = UsbmuxdClient::readPlist(
        QStringLiteral("<plist><dict><key>A</key> <string>x &amp; y</string><key>B</key><true/>"
                       "<key>Properties</key><dict><key>DeviceID</key><integer>12</integer></dict>"
                       "<key>C</key><data>AAA=</data></dict></plist>"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(QStringLiteral("A")), QStringLiteral("x &amp; y"));
    EXPECT_EQ(read->value(QStringLiteral("B")), true);
    EXPECT_EQ(read->value(QStringLiteral("Properties")).toMap().value(QStringLiteral("DeviceID")).toLongLong(), 12);
    EXPECT_EQ(read->value(QStringLiteral("C")), QStringLiteral("AAA="));
}

// usbmuxd's messages nest four deep. A document nested far deeper (20,000
// dictionaries, 500 KB: it took the host to 12 GB when each level was read
// from a copy of the rest) is refused at the cost of its size, and the
// listener reads the next message as usual.
TEST_F(UsbBridgeTest, ADeeplyNestedMessageIsRefusedAndTheBridgeGoesOn)
{
    const auto nested = [](int depth) -> QString {
        QString xml = QStringLiteral("<plist><dict><key>MessageType</key><string>Attached</string>"
                                     "<key>DeviceID</key><integer>11</integer><key>Properties</key>");
        for (int i = 0; i < depth; ++i)
            xml += QStringLiteral("<dict><key>a</key>");
        xml += QStringLiteral("<integer>1</integer>");
        for (int i = 0; i < depth; ++i)
            xml += QStringLiteral("</dict>");
        return xml + QStringLiteral("</dict></plist>");
    };
    // plist, the message and "Properties" take three levels; the innermost value one more.
    const int deepest = UsbmuxdClient::kMaxPlistDepth - 3;
    const std::optional<QVariantMap> fits = UsbmuxdClient::readPlist(nested(deepest));
    ASSERT_TRUE(fits);
    QVariant inner = fits->value(QStringLiteral("Properties"));
    for (int i = 1; i < deepest; ++i)
        inner = inner.toMap().value(QStringLiteral("a"));
    EXPECT_EQ(inner.toMap().value(QStringLiteral("a")).toLongLong(), 1);
    EXPECT_FALSE(UsbmuxdClient::readPlist(nested(deepest + 1)));

    TestUtil::await(usb->start());
    ASSERT_TRUE(usb->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->deviceCount() == 1; }, 5000));
    const QByteArray deep = FakeUsbmuxd::frame(nested(20000));
    ASSERT_GT(deep.size(), 500000);
    fake.sendToListeners(deep);
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->lastError().has_value(); }, 20000));
    EXPECT_EQ(*usb->lastError(), QStringLiteral("usbmuxd: a message could not be read"));
    EXPECT_TRUE(usb->isRunning());
    EXPECT_EQ(usb->deviceCount(), 1) << "the refused message attached nothing";
    fake.sendToListeners(FakeUsbmuxd::message(
        {{QStringLiteral("MessageType"), QStringLiteral("Attached")}, {QStringLiteral("DeviceID"), 11}}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->deviceCount() == 2; }, 5000));
}

TEST_F(UsbBridgeTest, TheListenerReportsUsbPhonesOnly)
{
    std::unique_ptr<UsbmuxdDeviceListener> listener = TestUtil::await(UsbmuxdClient::listenForDevices());
    QList<UsbmuxdDeviceEvent> events;
    QStringList errors;
    QObject::connect(listener.get(), &UsbmuxdDeviceListener::events,
                     [&](const UsbmuxdDeviceEvent &e) { events.append(e); });
    QObject::connect(listener.get(), &UsbmuxdDeviceListener::error, [&](const QString &e) { errors.append(e); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(events.size(), 1) << "the network device is not used";
    EXPECT_EQ(events[0].kind, QStringLiteral("attached"));
    EXPECT_EQ(events[0].deviceId, 7);
    EXPECT_EQ(fake.received.value(0).value(QStringLiteral("MessageType")), QStringLiteral("Listen"));
    EXPECT_EQ(fake.received.value(0).value(QStringLiteral("ProgName")), QStringLiteral("parvel"));

    fake.sendToListeners(FakeUsbmuxd::message({{QStringLiteral("MessageType"), QStringLiteral("Detached")}}));
    fake.sendToListeners(FakeUsbmuxd::message(
        {{QStringLiteral("MessageType"), QStringLiteral("Attached")}, {QStringLiteral("DeviceID"), 11}}));
    fake.detach(7);
    fake.sendToListeners(FakeUsbmuxd::message(
        {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 5}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 3 && !errors.isEmpty(); }, 5000));
    EXPECT_EQ(events[1].kind, QStringLiteral("attached"));
    EXPECT_EQ(events[1].deviceId, 11);
    EXPECT_EQ(events[2].kind, QStringLiteral("detached"));
    EXPECT_EQ(events[2].deviceId, 7);
    EXPECT_EQ(errors, QStringList{QStringLiteral("usbmuxd Listen failed: 5")});
}

TEST_F(UsbBridgeTest, TunnelsCarryTheBytesAfterTheResultAndRefusalsSayWhy)
{
    const QString refused = TestUtil::await(TestUtil::catchFailure(UsbmuxdClient::connectToDevice(7)));
    EXPECT_EQ(refused, QStringLiteral("usbmuxd Connect failed: code 3"));

    ASSERT_TRUE(phone.listen());
    fake.phonePort = phone.server.serverPort();
    fake.afterResult = "{\"type\":\"ping\"}\n";
    fake.splitBytes = 7;
    const UsbmuxdTunnel tunnel = TestUtil::await(UsbmuxdClient::connectToDevice(7));
    ASSERT_NE(tunnel.socket, nullptr);
    EXPECT_EQ(tunnel.initialBytes, "{\"type\":\"ping\"}\n") << "not lost, not read as frames";
    EXPECT_EQ(fake.received.last().value(QStringLiteral("PortNumber")).toLongLong(), 11273);
    tunnel.socket->write("hello phone\n");
    ASSERT_TRUE(QTest::qWaitFor([this] { return phone.received == "hello phone\n"; }, 5000));
    delete tunnel.socket;

    UsbmuxdClient::setSocketPathForTesting(QDir(root.path()).filePath(QStringLiteral("none")));
    EXPECT_FALSE(TestUtil::await(UsbmuxdClient::isAvailable()));
}

TEST_F(UsbBridgeTest, TheBridgeDialsThePhoneAndServesItsRequests)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"qwen"}]})"));
    // The phone's app is not in USB mode yet: dialled again and again, silently.
    TestUtil::await(usb->start());
    ASSERT_TRUE(usb->isRunning());
    EXPECT_EQ(usb->available(), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return connects() >= 3; }, 10000));
    EXPECT_EQ(usb->deviceCount(), 1) << "only the USB device has a slot";
    EXPECT_FALSE(usb->hasConnectedPeer());
    EXPECT_FALSE(usb->lastError());

    ASSERT_TRUE(phone.listen());
    fake.phonePort = phone.server.serverPort();
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->hasConnectedPeer() && !phone.lines().isEmpty(); }, 10000));
    EXPECT_EQ(phone.lines()[0],
              nlohmann::ordered_json::parse(R"({"type":"hello","server":"Parvel","version":"2.1.0"})"));

    // A ping and a request in one block; a second request split over two.
    phone.send("{\"type\":\"ping\"}\n{\"type\":\"request\",\"id\":\"1\",\"method\":\"GET\",\"path\":\"/v1/models\","
               "\"headers\":{\"x-parvel-token\":\"session-token\"}}\n\nnot "
               "json\n{\"type\":\"request\",\"id\":\"2\",\"method\":\"GET\",");
    QTest::qWait(50);
    phone.send("\"path\":\"/v1/models\",\"headers\":{\"x-parvel-token\":\"session-token\"}}\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return !phone.framesOf("1").isEmpty() && phone.framesOf("1").last().value("type", "") == "response-end" &&
                   !phone.framesOf("2").isEmpty() && phone.framesOf("2").last().value("type", "") == "response-end";
        },
        10000));
    EXPECT_EQ(phone.lines()[1].value("type", ""), "pong");
    EXPECT_EQ(phone.framesOf("1")[0]["status"], 200);
    EXPECT_EQ(lmStudio.requestCount(), 2);
    EXPECT_EQ(phone.accepted, 1);

    // Image bytes come as Base64 chunk lines, one per upstream piece, whole and in order.
    QByteArray image;
    QList<QByteArray> pieces;
    for (int i = 0; i < 5; ++i) {
        QByteArray piece(1000 + i, Qt::Uninitialized);
        for (int k = 0; k < piece.size(); ++k)
            piece[k] = char((k * 37 + i) & 0xff);
        image += piece;
        pieces << piece;
    }
    lmStudio.route("GET", "/image", FakeHttpServer::Response::stream(pieces, 5, "image/png"));
    phone.send("{\"type\":\"request\",\"id\":3,\"method\":\"GET\",\"path\":\"/"
               "image\",\"headers\":{\"x-parvel-token\":\"session-token\"}}\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return !phone.framesOf("3").isEmpty() && phone.framesOf("3").last().value("type", "") == "response-end";
        },
        10000));
    QByteArray received;
    for (const nlohmann::ordered_json &frame : phone.framesOf("3")) {
        if (frame.value("type", "") != "response-chunk") continue;
        EXPECT_EQ(frame.value("encoding", ""), "base64");
        received += QByteArray::fromBase64(QByteArray::fromStdString(frame.value("data", "")));
    }
    EXPECT_EQ(received, image);

    // Whatever claims to be a phone on the cable shows the pairing's token,
    // as on the other paths: without it the host's status, the chats of home
    // sync and a chat are all refused before anything else looks at them.
    lmStudio.clearRequests();
    phone.received.clear();
    phone.send("{\"type\":\"request\",\"id\":\"s\",\"method\":\"GET\",\"path\":\"/parvel/host-status\"}\n"
               "{\"type\":\"request\",\"id\":\"y\",\"method\":\"POST\",\"path\":\"/parvel/sync\",\"body\":\"{}\"}\n"
               "{\"type\":\"request\",\"id\":\"c\",\"method\":\"POST\",\"path\":\"/v1/chat/completions\","
               "\"headers\":{\"x-parvel-token\":\"wrong\"},\"body\":\"{\\\"stream\\\":true}\"}\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return phone.framesOf("s").size() + phone.framesOf("y").size() + phone.framesOf("c").size() == 3; },
        10000));
    for (const std::string id : {"s", "y", "c"}) {
        SCOPED_TRACE(id);
        const nlohmann::ordered_json frame = phone.framesOf(id).first();
        EXPECT_EQ(frame.value("type", ""), "response-error");
        EXPECT_EQ(frame.value("status", 0), 401);
        EXPECT_EQ(frame.value("error", ""), "Invalid or missing authentication token");
    }
    EXPECT_EQ(lmStudio.requestCount(), 0);

    // A second attach of the same device dials nothing more; unplugging ends the tunnel.
    fake.sendToListeners(FakeUsbmuxd::message(
        {{QStringLiteral("MessageType"), QStringLiteral("Attached")}, {QStringLiteral("DeviceID"), 7}}));
    QTest::qWait(300);
    EXPECT_EQ(phone.accepted, 1);
    fake.detach(7);
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->deviceCount() == 0 && !usb->hasConnectedPeer(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !phone.tunnel || phone.tunnel->state() != QAbstractSocket::ConnectedState; }, 5000));
}

// usbmuxd restarts (or goes away for a while): the bridge listens again,
// 1 s after the listener closed and then until usbmuxd answers, and dials
// the phone it announces again, although its slot outlived the gap. A tunnel
// that outlives a closed listener is kept.
TEST_F(UsbBridgeTest, AfterUsbmuxdRestartsTheBridgeListensAndDialsAgain)
{
    // The phone does not listen yet; its next dial falls due while usbmuxd is away.
    usb->setDelaysForTesting(100, 300);
    TestUtil::await(usb->start());
    ASSERT_TRUE(QTest::qWaitFor([this] { return connects() >= 2; }, 10000));

    fake.stop();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !usb->isRunning(); }, 10000));
    // An attempt to listen again found nobody.
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->available() == false; }, 10000));
    EXPECT_EQ(usb->deviceCount(), 1);
    const int dialled = connects();
    const int listened = fake.listenCount();
    ASSERT_TRUE(phone.listen());
    fake.phonePort = phone.server.serverPort();
    ASSERT_TRUE(fake.listen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return usb->isRunning() && fake.listenCount() > listened; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects() > dialled; }, 10000)) << "the phone is dialled again";
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->hasConnectedPeer() && !phone.lines().isEmpty(); }, 10000));
    EXPECT_EQ(phone.lines()[0].value("type", ""), "hello");
    EXPECT_FALSE(usb->lastError());

    // Only the listener's connection closes: the tunnel stays, and the
    // device announced again is not dialled a second time.
    const int listenedAgain = fake.listenCount();
    fake.closeListeners();
    ASSERT_TRUE(QTest::qWaitFor([&] { return usb->isRunning() && fake.listenCount() > listenedAgain; }, 10000));
    phone.send("{\"type\":\"ping\"}\n");
    ASSERT_TRUE(QTest::qWaitFor([this] { return phone.lines().size() >= 2; }, 10000));
    EXPECT_EQ(phone.lines()[1].value("type", ""), "pong");
    EXPECT_TRUE(usb->hasConnectedPeer());
    EXPECT_EQ(phone.accepted, 1);
}

TEST_F(UsbBridgeTest, APhoneThatReadsBehindHoldsTheUpstreamBack)
{
    // 64 MiB of image while the phone reads nothing: the computer stops
    // reading the upstream once a little waits for the phone, instead of
    // taking all of it into memory; once the phone reads, all of it comes.
    CountingUpstream upstream;
    upstream.bodyBytes = qint64(64) * 1024 * 1024;
    ASSERT_TRUE(upstream.listen());
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), upstream.server.serverPort());
    ASSERT_TRUE(phone.listen());
    fake.phonePort = phone.server.serverPort();
    TestUtil::await(usb->start());
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->hasConnectedPeer() && !phone.lines().isEmpty(); }, 10000));

    phone.stalled = true;
    phone.send("{\"type\":\"request\",\"id\":\"big\",\"method\":\"GET\",\"path\":\"/"
               "image\",\"headers\":{\"x-parvel-token\":\"session-token\"}}\n");
    ASSERT_TRUE(QTest::qWaitFor([&upstream] { return upstream.sent > 0; }, 10000));
    // Until the upstream stops getting rid of bytes.
    qint64 last = -1;
    for (int i = 0; i < 100 && upstream.sent != last; ++i) {
        last = upstream.sent;
        runUntil([] { return false; }, 200);
    }
    EXPECT_LT(upstream.sent, upstream.bodyBytes / 2) << "the computer kept reading a body nobody took";

    phone.resume();
    const QByteArray end = "{\"type\":\"response-end\",\"id\":\"big\"}\n";
    ASSERT_TRUE(runUntil([this, &end] { return phone.received.endsWith(end); }, 60000));
    EXPECT_EQ(upstream.sent, upstream.bodyBytes);
    // The chunk lines, read as the phone reads them (the first one also as JSON).
    const QByteArray head = R"({"type":"response-chunk","id":"big","data":")";
    const QByteArray tail = R"(","encoding":"base64"})";
    QByteArray body;
    int chunks = 0;
    for (const QByteArray &line : phone.received.split('\n')) {
        if (!line.startsWith(head)) continue;
        if (chunks++ == 0) {
            EXPECT_FALSE(nlohmann::ordered_json::parse(line.toStdString(), nullptr, false).is_discarded());
        }
        ASSERT_TRUE(line.endsWith(tail));
        body += QByteArray::fromBase64(line.mid(head.size(), line.size() - head.size() - tail.size()));
    }
    ASSERT_EQ(body.size(), upstream.bodyBytes);
    EXPECT_TRUE(body == CountingUpstream::pieceAt(0, upstream.bodyBytes)) << "the body arrived changed";
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), lmStudio.port());
}

TEST_F(UsbBridgeTest, ALineThatNeverEndsClosesTheTunnel)
{
    ASSERT_TRUE(phone.listen());
    fake.phonePort = phone.server.serverPort();
    usb->setMaxLineBytesForTesting(1024);
    TestUtil::await(usb->start());
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->hasConnectedPeer(); }, 10000));
    phone.send(QByteArray(2000, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([this] { return phone.accepted >= 2; }, 10000)) << "closed, then dialled again";
}

// Lines from whatever claims to be a phone: a request id nested 100,000 deep
// (it overflowed the stack before any token was checked), one within the
// length a tunnel that has shown no token may send, and long lines whose
// first bytes do or do not show the pairing's token.
TEST_F(UsbBridgeTest, LinesFromOutsideCannotCrashOrFillTheHostBeforeTheToken)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
    lmStudio.route("POST", "/v1/files", FakeHttpServer::Response::json(R"({"ok":true})"));
    ASSERT_TRUE(phone.listen());
    fake.phonePort = phone.server.serverPort();
    TestUtil::await(usb->start());
    ASSERT_TRUE(QTest::qWaitFor([this] { return usb->hasConnectedPeer() && !phone.lines().isEmpty(); }, 10000));
    const auto nestedId = [](int depth) -> QByteArray {
        return "{\"type\":\"request\",\"id\":" + QByteArray(depth, '[') + QByteArray(depth, ']') +
               ",\"method\":\"GET\",\"path\":\"/v1/models\"}\n";
    };
    const auto pongs = [this] {
        int n = 0;
        for (const nlohmann::ordered_json &line : phone.lines())
            n += line.value("type", "") == "pong" ? 1 : 0;
        return n;
    };

    // Within what an unproven tunnel may send: read, refused, and the next
    // line is answered.
    phone.send(nestedId(30000) + "{\"type\":\"cancel\",\"id\":{\"a\":[[[1]]]}}\n{\"type\":\"ping\"}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pongs() == 1; }, 20000));
    EXPECT_EQ(phone.accepted, 1);

    // A long line whose start shows no token closes the tunnel before the
    // rest is held; the computer dials again.
    const QByteArray upload = QByteArray(1024 * 1024, 'u').toBase64();
    phone.send("{\"type\":\"request\",\"id\":\"x\",\"method\":\"POST\",\"path\":\"/v1/files\",\"body\":\"" + upload +
               "\",\"bodyEncoding\":\"base64\",\"headers\":{\"x-parvel-token\":\"session-token\"}}\n");
    ASSERT_TRUE(QTest::qWaitFor([this] { return phone.accepted >= 2 && usb->hasConnectedPeer(); }, 20000));
    EXPECT_EQ(lmStudio.requestCount(), 0);

    // One whose headers come first with the token is taken whole.
    phone.received.clear();
    phone.send("{\"type\":\"request\",\"id\":\"u\",\"method\":\"POST\",\"path\":\"/v1/files\",\"headers\":{\"x-parvel-"
               "token\":\"session-token\",\"content-type\":\"application/octet-stream\"},\"body\":\"" +
               upload + "\",\"bodyEncoding\":\"base64\"}\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return !phone.framesOf("u").isEmpty() && phone.framesOf("u").last().value("type", "") == "response-end";
        },
        20000));
    EXPECT_EQ(lmStudio.lastRequest().body.size(), 1024 * 1024);

    // Once the tunnel has shown the token, a line may be long; a 100,000 deep
    // id in it is still refused without a walk through it.
    phone.send(nestedId(100000) + "{\"type\":\"ping\"}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pongs() == 1; }, 20000));
    EXPECT_EQ(phone.accepted, 2);
    EXPECT_EQ(lmStudio.requestCount(), 1);
}

TEST_F(UsbBridgeTest, WithoutUsbmuxdTheScreenSaysSoAndTheTrayFollowsACablePhone)
{
    UsbmuxdClient::setSocketPathForTesting(QDir(root.path()).filePath(QStringLiteral("none")));
    DesktopHostService &host = make();
    load();
    DesktopHostScreenModel model;
    model.setPartsForTesting(&host, runtime.get());
    EXPECT_TRUE(model.usbSwitchEnabled()) << "before the first check";
    TestUtil::await(host.setEnabled(true));
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.usbAvailable().has_value(); }, 5000));
    EXPECT_FALSE(model.usbSwitchEnabled());
    // USB stays chosen, but the switch shows off beside "usbmuxd is not running".
    EXPECT_TRUE(host.usbEnabled());
    EXPECT_FALSE(model.usbEnabled());
    EXPECT_TRUE(model.usbHint().contains(QStringLiteral("usbmuxd")));
    EXPECT_EQ(model.usbSubtitle(), *host.usbLastError());
    TestUtil::await(host.setEnabled(false));

    // With usbmuxd and a phone on the cable, and nobody reaching the LAN server.
    interfaces.clear();
    UsbmuxdClient::setSocketPathForTesting(fake.socketPath());
    ASSERT_TRUE(phone.listen());
    fake.phonePort = phone.server.serverPort();
    TestUtil::await(host.setEnabled(true));
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.isUsbPeerConnected(); }, 10000));
    QTest::qWait(50);
    const QVariantMap status = trayHost->argsOf(QStringLiteral("setStatus")).last();
    EXPECT_EQ(status.value(QStringLiteral("connected")), true);
    EXPECT_EQ(status.value(QStringLiteral("usbConnected")), true);
    EXPECT_EQ(status.value(QStringLiteral("tooltip")), QStringLiteral("Parvel Zudu — iPhone via USB"));
    EXPECT_EQ(model.usbSubtitle(), QStringLiteral("iPhone connected via USB"));
    EXPECT_TRUE(phone.lines().value(0).value("version", "") == "2.1.0");
}
