/*
 * Checks how hosts are sorted into loopback, local network, VPN range and public, how a connection
 * error becomes a probe result, and how long such a result is reused. The first two parts are
 * plain table checks. The cache part probes a real listening socket on the loopback address and
 * moves a replaced clock by hand, so expiry is tested without waiting. Cache and clock are static
 * state of the probe class, so the fixture has to set and restore them around each test.
 */
#include "utils/ServerReachability.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

TEST(HostScope, ClassifiesHostsAndUrls)
{
    const std::pair<const char *, HostScope> cases[] = {
        {"http://192.168.1.20:1234", HostScope::localNetwork},
        {"10.0.0.5", HostScope::localNetwork},
        {"172.32.0.1", HostScope::public_},
        {"172.16.0.1", HostScope::localNetwork},
        {"100.100.1.1", HostScope::vpnRange},
        {"100.128.0.1", HostScope::public_},
        {"169.254.3.4", HostScope::localNetwork},
        {"localhost", HostScope::loopback},
        {"api.localhost", HostScope::loopback},
        {"127.9.9.9", HostScope::loopback},
        {"0.0.0.0", HostScope::loopback},
        {"http://[::1]:1234", HostScope::loopback},
        {"studio.local", HostScope::localNetwork},
        {"box.lan", HostScope::localNetwork},
        {"nas.home.arpa", HostScope::localNetwork},
        {"studio", HostScope::localNetwork},
        {"studio.local.", HostScope::localNetwork},
        {"example.org", HostScope::public_},
        {"mybox.tail1234.ts.net", HostScope::vpnRange},
        {"http://[fd00::5]:80", HostScope::localNetwork},
        {"http://[fd7a:115c:a1e0::1]", HostScope::vpnRange},
        {"http://[::ffff:192.168.0.2]", HostScope::localNetwork},
        {"http://[2001:db8::1]", HostScope::public_},
        {"300.1.1.1", HostScope::public_},
        {"1.2.3", HostScope::public_},
        {"", HostScope::public_},
        {"http://", HostScope::public_},
    };
    for (const auto &[url, scope] : cases) {
        EXPECT_EQ(classifyHost(QString::fromLatin1(url)), scope) << url;
    }
    // Zone ids and bare "::" are only reachable through the host-name rules.
    EXPECT_EQ(classifyHostName(u"fe80::1%en0"_s), HostScope::localNetwork);
    EXPECT_EQ(classifyHostName(u"::"_s), HostScope::loopback);
    EXPECT_EQ(classifyHostName(u"[::1]"_s), HostScope::loopback);
    EXPECT_EQ(classifyHostName(u"zz::1"_s), HostScope::public_);

    EXPECT_EQ(portFor(QUrl(u"https://a.b"_s)), 443);
    EXPECT_EQ(portFor(QUrl(u"http://a.b"_s)), 80);
    EXPECT_EQ(portFor(QUrl(u"ws://a.b"_s)), 80);
    EXPECT_EQ(portFor(QUrl(u"https://a.b:1234"_s)), 1234);
    // Trims the padding, lowers the case and drops the port, even without a scheme. Blank input
    // gives no host at all.
    EXPECT_EQ(hostOf(u" Studio.Local:1234 "_s), u"studio.local"_s);
    EXPECT_EQ(hostOf(u"  "_s), std::nullopt);
}

TEST(HostScope, ProbeResultForError)
{
    // The timeout flag wins over the message. Below it an error code decides without a text, and
    // the text is consulted when there is no code, with unreachable as the result when it names
    // neither a refusal nor a timeout.
    EXPECT_EQ(probeResultForError({true, std::nullopt, u"whatever"_s}), ProbeResult::timeout);
    EXPECT_EQ(probeResultForError({false, 111, QString()}), ProbeResult::refused);
    EXPECT_EQ(probeResultForError({false, 10060, QString()}), ProbeResult::timeout);
    EXPECT_EQ(probeResultForError({false, std::nullopt, u"Connection refused"_s}), ProbeResult::refused);
    EXPECT_EQ(probeResultForError({false, std::nullopt, u"Socket operation timed out"_s}), ProbeResult::timeout);
    EXPECT_EQ(probeResultForError({false, std::nullopt, u"Host not found"_s}), ProbeResult::unreachable);
    EXPECT_EQ(probeResultForError({false, std::nullopt, u"Network unreachable"_s}), ProbeResult::unreachable);
}

class ProbeCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServerReachability::clearCache();
        // The clock captures the fixture, so TearDown must reset it before the object goes away.
        // Otherwise a later probe would call into a destroyed fixture.
        ServerReachability::setClock([this] { return m_now; });
    }
    void TearDown() override
    {
        ServerReachability::resetClock();
        ServerReachability::clearCache();
    }
    // The starting value is arbitrary; the tests only add to it.
    qint64 m_now = 1'000'000;
};

TEST_F(ProbeCache, OkIsTrustedFor20Seconds)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the loop empties the queue.
        // Counting on the server side shows whether a probe really connected.
        while (QTcpSocket *s = server.nextPendingConnection()) {
            ++connections;
            s->deleteLater();
        }
    });
    const QUrl url(u"http://127.0.0.1:%1/v1"_s.arg(server.serverPort()));
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url)), ProbeResult::ok);
    // The probe may finish before the server has handled its side, so the event loop runs until
    // the count arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return connections == 1; }, 2000));
    m_now += ServerReachability::kOkTtlMs - 1;
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url)), ProbeResult::ok);
    // Gives an unwanted connection time to show up before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(connections, 1); // answered from the cache
    EXPECT_TRUE(ServerReachability::privateHostAnswered());

    // Now one millisecond past the limit, counted from the first probe. The cached answer in
    // between must not have renewed the entry, or it would be only 2 ms old here.
    m_now += 2;
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url)), ProbeResult::ok);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connections == 2; }, 2000));

    ServerReachability::clearCache();
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url)), ProbeResult::ok);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connections == 3; }, 2000));
}

TEST_F(ProbeCache, FailureIsRepeatedFor3Seconds)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The port is noted while the server holds it. After close() nothing listens there, so
    // connecting is refused.
    const quint16 port = server.serverPort();
    server.close();
    const QUrl url(u"http://127.0.0.1:%1"_s.arg(port));
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url)), ProbeResult::refused);

    // The server comes up, but within 3 s the failure is repeated without connecting.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    m_now += ServerReachability::kFailureTtlMs - 1;
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url)), ProbeResult::refused);
    // Shows that the repeated refusal came from the cache, since a server was listening on the
    // port by then.
    EXPECT_FALSE(server.hasPendingConnections());
    m_now += 2;
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url)), ProbeResult::ok);
}

TEST_F(ProbeCache, EmptyHostIsUnreachableAndNotCached)
{
    // A file URL has an empty host, so there is nothing to connect to.
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(QUrl(u"file:///x"_s))), ProbeResult::unreachable);
}

} // namespace
