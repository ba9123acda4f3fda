// Both ends of the USB cable in one run: this computer's bridge dials through a
// fake usbmuxd to the phone app's control port on 127.0.0.1, and the phone
// app's requests to its local proxy reach the computer's model server.
#include "HostServiceFixture.h"

#include "remote/UsbBridgeService.h"
#include "support/FakeUsbmuxd.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>

class UsbCableTest : public HostServiceTest
{
protected:
    void SetUp() override
    {
        HostServiceTest::SetUp();
        ASSERT_TRUE(fake.listen());
        UsbmuxdClient::setSocketPathForTesting(fake.socketPath());
        usb->setDelaysForTesting(100, 100);
        phone.setPortsForTesting(0, 0);
        // The pairing's token, which the computer asks for on the cable too.
        phone.setTokenProvider([] { return QStringLiteral("session-token"); });
    }
    void TearDown() override
    {
        TestUtil::await(phone.stop());
        HostServiceTest::TearDown();
    }

    QUrl proxyUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(phone.httpPort()).arg(path));
    }

    FakeUsbmuxd fake;
    UsbBridgeService phone;
    QNetworkAccessManager network;
};

TEST_F(UsbCableTest, APhoneInUsbModeStreamsAChatFromTheComputerAndStopsIt)
{
    // Before USB mode the computer finds nobody listening and keeps dialling.
    TestUtil::await(usb->start());
    ASSERT_TRUE(usb->isRunning());
    TestUtil::await(phone.start());
    fake.phonePort = phone.controlPort();
    ASSERT_TRUE(QTest::qWaitFor([this] { return phone.isMacConnected() && phone.macName(); }, 10000));
    EXPECT_EQ(*phone.macName(), QStringLiteral("Parvel"));

    // A picture upload arrives byte for byte.
    lmStudio.route("POST", "/v1/files", FakeHttpServer::Response::json(R"({"ok":true})"));
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    QNetworkRequest upload(proxyUrl(QStringLiteral("/v1/files")));
    upload.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
    std::unique_ptr<QNetworkReply> uploaded(network.post(upload, png));
    ASSERT_TRUE(QTest::qWaitFor([&uploaded] { return uploaded->isFinished(); }, 10000));
    EXPECT_EQ(uploaded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(uploaded->readAll(), R"({"ok":true})");
    EXPECT_EQ(lmStudio.lastRequest().body, png);

    // A streamed chat: pieces arrive while the computer's server still sends.
    QList<QByteArray> pieces;
    for (int i = 0; i < 200; ++i)
        pieces.append("data: {\"choices\":[{\"delta\":{\"content\":\"t" + QByteArray::number(i) + "\"}}]}\n\n");
    lmStudio.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream(pieces, 50));
    QNetworkRequest chat(proxyUrl(QStringLiteral("/v1/chat/completions")));
    chat.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.post(chat, R"({"model":"qwen","stream":true})"));
    QByteArray streamed;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] { streamed += reply->readAll(); });
    ASSERT_TRUE(QTest::qWaitFor([&streamed] { return streamed.contains("\"t2\""); }, 10000));
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(lmStudio.lastRequest().body, R"({"model":"qwen","stream":true})");

    // Stopping the reply stops the computer's upstream request.
    phone.cancelGenerations();
    ASSERT_TRUE(QTest::qWaitFor([this] { return lmStudio.abortedByClient() >= 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10000));
    EXPECT_FALSE(streamed.contains("\"t199\""));
    EXPECT_EQ(proxy->openRequestCount(), 0);

    // Unplugged: the app's next request gets the not-attached answer.
    fake.detach(7);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !phone.isMacConnected(); }, 10000));
    std::unique_ptr<QNetworkReply> late(network.get(QNetworkRequest(proxyUrl(QStringLiteral("/v1/models")))));
    ASSERT_TRUE(QTest::qWaitFor([&late] { return late->isFinished(); }, 10000));
    EXPECT_EQ(late->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
}
