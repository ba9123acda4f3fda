// Hostile clients of the live channel: one frame that declares gigabytes
// (against the parvel-cloud program, whose peak memory is printed for the
// record), and a flood of bad messages whose refusals are read only a
// trickle at a time. Each is cut off before the host holds much for it.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudHostProcess.h"
#include "cloud/PgCluster.h"
#include "cloud/RawHostClient.h"

#include "CloudHostServer.h"

#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{

// A WebSocket spoken by hand over TLS, so it can send what no client library
// would, and read nothing (or a trickle) of what the host sends back.
class HandMadeLiveSocket
{
public:
    explicit HandMadeLiveSocket(quint16 port)
    {
        m_socket.setSslConfiguration(RawHostClient::trustingTheTestHost());
        m_socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        // Once the handshake's answer is in, nothing more is taken from the
        // connection: what the host sends stays in its own buffers.
        m_socket.setReadBufferSize(64 * 1024);
        QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket, [this] {
            m_socket.write("GET /v1/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        });
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] {
            if (!m_upgraded) m_head += m_socket.readAll();
            m_upgraded = m_head.contains("\r\n\r\n") && m_head.startsWith("HTTP/1.1 101");
        });
        QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_socket, [this] { m_cut = true; });
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket, [this] { m_cut = true; });
        QObject::connect(&m_trickle, &QTimer::timeout, &m_socket, [this] { (void)m_socket.read(4096); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    // From now on takes a few kB of what the host sent five times a second:
    // a reader that moves, however slowly, so only a cap on what the host
    // holds for it can end the connection.
    void trickle() { m_trickle.start(200); }
    bool upgrade()
    {
        return QTest::qWaitFor([&] { return m_upgraded || m_cut; }, 30000) && m_upgraded;
    }
    // Writes `bytes` once the socket holds less than `backlog` unsent.
    bool send(const QByteArray &bytes, qint64 backlog = 1024 * 1024)
    {
        // The host may be slow to take it (a loaded machine): it is waited for.
        if (!QTest::qWaitFor(
                [&] { return m_cut || m_socket.encryptedBytesToWrite() + m_socket.bytesToWrite() < backlog; },
                300000) ||
            m_cut)
            return false;
        m_socket.write(bytes);
        m_sent += bytes.size();
        return !m_cut;
    }
    bool cut() const { return m_cut || m_socket.state() == QAbstractSocket::UnconnectedState; }
    qint64 sent() const { return m_sent; }

    // A client frame's head: final, the opcode, masked (with a zero key, so
    // the payload goes as it is), the length in its longest form.
    static QByteArray frameHead(quint8 opcode, quint64 length)
    {
        QByteArray head(2 + 8 + 4, '\0');
        head[0] = char(0x80 | opcode);
        head[1] = char(0x80 | 127);
        qToBigEndian(length, head.data() + 2);
        return head;
    }

private:
    QSslSocket m_socket;
    QTimer m_trickle;
    QByteArray m_head;
    bool m_upgraded = false;
    bool m_cut = false;
    qint64 m_sent = 0;
};

// A parvel-cloud of its own, and one hand-made live socket on it.
class CloudLiveFlood : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const quint16 port = host.waitListening();
        ASSERT_NE(port, 0) << host.standardError().toStdString();
        live = std::make_unique<HandMadeLiveSocket>(port);
        ASSERT_TRUE(live->upgrade());
        before = host.statusMb("VmHWM");
    }
    void TearDown() override { EXPECT_TRUE(host.running()); }

    void printPeak(const char *attack) const
    {
        std::printf("[ peak RSS ] %s: parvel-cloud %.0f MB before, %.0f MB peak (this test build)\n", attack, before,
                    host.statusMb("VmHWM"));
    }

    CloudHostProcess host{PgCluster::shared().createDatabase()};
    std::unique_ptr<HandMadeLiveSocket> live;
    double before = 0;
};

TEST_F(CloudLiveFlood, AFrameThatDeclaresGigabytesIsRefusedBeforeItIsHeld)
{
    // 1.5 GB announced; a message may hold a few MB at most.
    ASSERT_TRUE(live->send(HandMadeLiveSocket::frameHead(0x2, 1536ULL * 1024 * 1024)));
    const QByteArray piece(1024 * 1024, 'x');
    constexpr qint64 kGiveUpAt = 256LL * 1024 * 1024;
    while (!live->cut() && live->sent() < kGiveUpAt && live->send(piece)) {
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return live->cut(); }, 30000)) << "the host read " << live->sent() << " bytes";
    EXPECT_LT(live->sent(), 4 * CloudHostServer::kMaxJsonBodyBytes) << "sent before the host cut the frame off";
    printPeak("one frame of 1.5 GB");
}

TEST(CloudLiveFloodInProcess, RefusalsOfASlowReaderCountAgainstTheSocketsCap)
{
    // A small cap, so the flood that reaches it is short.
    constexpr qint64 kCap = 256 * 1024;
    CloudHostFixture host(nlohmann::ordered_json::object(),
                          [](CloudHostServer::Config &config) { config.liveQueueBytes = kCap; });
    HandMadeLiveSocket live(host.host->port());
    ASSERT_TRUE(live.upgrade());
    live.trickle();
    // Messages the host answers with a refusal each: thousands to a write.
    const QByteArray bad = R"({"op":"nothing","id":1})";
    QByteArray batch;
    for (int i = 0; i < 1000; ++i) {
        QByteArray head(2 + 4, '\0');
        head[0] = char(0x81);
        head[1] = char(0x80 | bad.size());
        batch += head + bad;
    }
    // Their refusals, hardly read, would take the host many times its cap.
    const qint64 giveUpAt = 16 * kCap / 66 * batch.size() / 1000;
    while (!live.cut() && live.sent() < giveUpAt && live.send(batch, 64 * 1024)) {
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return live.cut(); }, 60000))
        << "the host took " << live.sent() / (6 + bad.size()) << " messages";
    EXPECT_LE(host.host->peakQueuedBytes(), kCap);
}

} // namespace
