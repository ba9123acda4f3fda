// The host's TLS door under hostile peers: sockets that leave before or in
// the middle of the handshake free their place, one address cannot take every
// handshake, and honest clients are served while hundreds of such sockets
// are open.
#include "cloud/CloudHostFixture.h"
#include "cloud/RawHostClient.h"

#include "CloudHostListener.h"
#include "services/httpserver/ConnectionBudget.h"
#include "support/SlowLink.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

using RawHostClient::HostileSocket;

namespace
{

// Connections of one address at once: more than a small host's share of
// them, within the shipped host's.
constexpr int kBurst = 96;

bool configServed(const CloudHostFixture &host, const QHostAddress &from = QHostAddress::LocalHost)
{
    const RawHostClient::Answer answer = RawHostClient::request(host.host->port(), "GET", "/v1/config", {}, {}, from);
    return answer.status == 200 && answer.json().contains("admins");
}

TEST(CloudHostDoor, PeersThatLeaveBeforeOrDuringTheHandshakeFreeTheirPlace)
{
    CloudHostFixture host;
    ASSERT_TRUE(configServed(host));
    const struct {
        const char *what;
        HostileSocket::Kind kind;
    } cases[] = {
        {"closed before any byte", HostileSocket::Kind::closesAtOnce},
        {"closed after half a ClientHello", HostileSocket::Kind::halfHello},
    };
    for (const auto &c : cases) {
        // More than any fixed number of places a server might keep for them.
        std::vector<std::unique_ptr<HostileSocket>> hostile;
        for (int i = 0; i < 80; ++i)
            hostile.push_back(std::make_unique<HostileSocket>(host.host->port(), c.kind, QHostAddress::LocalHost));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto &socket : hostile)
                    if (!socket->closedByHost()) return false;
                return true;
            },
            20000))
            << c.what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000))
            << c.what << ": " << host.host->openConnections() << " places still taken";
        EXPECT_TRUE(configServed(host)) << c.what << ": the host serves the next client";
    }
}

int stillOpen(const std::vector<std::unique_ptr<HostileSocket>> &sockets)
{
    int open = 0;
    for (const auto &socket : sockets)
        open += socket->connected() && !socket->closedByHost() ? 1 : 0;
    return open;
}

TEST(CloudHostDoor, OneAddressCannotTakeEveryHandshake)
{
    CloudHostFixture host;
    // Sockets of one address that never start TLS: they hold their places
    // (within the address's share) until their handshake's deadline.
    const QHostAddress hostile(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<HostileSocket>> silent;
    for (int i = 0; i < kBurst; ++i)
        silent.push_back(std::make_unique<HostileSocket>(host.host->port(), HostileSocket::Kind::silent, hostile));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int connected = 0;
            for (const auto &socket : silent)
                connected += socket->connected() ? 1 : 0;
            return connected == int(silent.size());
        },
        20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == int(silent.size()); }, 20000));
    // Another address is served while they still hold their places, not
    // once some of them ran out of time.
    const int held = stillOpen(silent);
    EXPECT_TRUE(configServed(host));
    EXPECT_EQ(stillOpen(silent), held) << "served only after stalled handshakes were cut";
    // The same address again once its stalled handshakes ran out of time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; },
                                ConnectionBudget::cloudHost().handshakeMs + 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stillOpen(silent) == 0; }, 10000)) << stillOpen(silent);
    EXPECT_TRUE(configServed(host, hostile));
}

// A client on a slow link (250 ms each way, 400 bytes a second up: its
// hello alone takes about as long as a handshake's base time) whose handshake
// takes longer than that: its bytes come faster than the least rate, so its
// deadline grows with them and it is served. A socket that says nothing is
// closed at the base time.
TEST(CloudHostDoor, AHandshakeOverASlowLinkIsServedAndASilentOneIsNot)
{
    constexpr int kStepMs = 1200;
    CloudHostFixture host(nlohmann::ordered_json::object(), [](CloudHostServer::Config &config) {
        ConnectionBudget::Rules rules = ConnectionBudget::cloudHost();
        rules.handshakeMs = kStepMs;
        rules.handshakeMaxMs = 10 * kStepMs;
        rules.handshakeMinRate = 200;
        config.door.rules = rules;
    });
    SlowLink link(host.host->port(), {20, 250}, {400, 250});
    ASSERT_TRUE(link.listen());
    HostileSocket silent(host.host->port(), HostileSocket::Kind::silent, QHostAddress(QStringLiteral("127.0.0.2")));
    QElapsedTimer took;
    took.start();
    QSslSocket client;
    client.setSslConfiguration(RawHostClient::trustingTheTestHost());
    client.setPeerVerifyName(QStringLiteral("127.0.0.1"));
    qint64 handshakeMs = 0;
    QObject::connect(&client, &QSslSocket::encrypted, &client, [&] {
        handshakeMs = took.elapsed();
        client.write("GET /v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    });
    QByteArray answer;
    QObject::connect(&client, &QIODevice::readyRead, &client, [&] { answer += client.readAll(); });
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), link.port());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answer.contains("admins") || client.state() == QAbstractSocket::UnconnectedState; }, 30000))
        << "after " << took.elapsed() << " ms";
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 "))
        << answer.constData() << " (" << client.errorString().toStdString() << " after " << took.elapsed()
        << " ms, encrypted after " << handshakeMs << " ms)";
    EXPECT_GT(handshakeMs, kStepMs) << "the link was not slow enough to show anything";
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.closedByHost(); }, 10 * kStepMs));
}

// A host too busy to come to a client's handshake for longer than a step may
// take (but less than a handshake may take in all): the client's bytes waited
// at the socket meanwhile, so it is served.
// The client is curl in a process of its own, whose bytes keep coming while
// this thread is held.
TEST(CloudHostDoor, AClientTheBusyHostCameToLateIsServed)
{
    constexpr int kStepMs = 1000;
    CloudHostFixture host(nlohmann::ordered_json::object(),
                          [](CloudHostServer::Config &config) { config.handshakeStepMs = kStepMs; });
    QProcess client;
    client.start(QStringLiteral("curl"),
                 {QStringLiteral("-sS"), QStringLiteral("--cacert"), PgCluster::shared().certificateFile(),
                  QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                  QStringLiteral("%{http_code}"),
                  QStringLiteral("https://127.0.0.1:%1/v1/config").arg(host.host->port())});
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 1; }, 20000));
    // The host is busy elsewhere: nothing on this thread runs for two steps'
    // time (a span of time is what this test is about).
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kStepMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(QString::fromUtf8(client.readAllStandardOutput()), QStringLiteral("200"))
        << client.readAllStandardError().constData();
}

// One client opening many connections at once (within its share): each is
// served, none is reset.
TEST(CloudHostDoor, ABurstOfOneClientsConnectionsIsServedNotReset)
{
    CloudHostFixture host;
    std::vector<std::unique_ptr<RawHostClient::Request>> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(std::make_unique<RawHostClient::Request>(host.host->port(), "GET", "/v1/config"));
    int served = 0;
    for (auto &request : burst) {
        const RawHostClient::Answer answer = request->wait(60000);
        served += answer.status == 200 ? 1 : 0;
    }
    EXPECT_EQ(served, kBurst);
}

// Bodies trickled from a few addresses hold no more than each address's
// share of the places: another client is served all the while.
TEST(CloudHostDoor, TrickledBodiesFromAFewAddressesCannotTakeEveryPlace)
{
    constexpr int kPlaces = 128;
    CloudHostFixture host(nlohmann::ordered_json::object(),
                          [](CloudHostServer::Config &config) { config.maxConnections = kPlaces; });
    const int share = ConnectionBudget::cloudHost(kPlaces).perAddress;
    // 16 addresses, each trying to hold twice the places a 16th would be.
    constexpr int kAddresses = 16;
    std::vector<std::unique_ptr<QSslSocket>> tricklers;
    for (int a = 0; a < kAddresses; ++a) {
        for (int i = 0; i < 2 * kPlaces / kAddresses; ++i) {
            auto socket = std::make_unique<QSslSocket>();
            socket->setSslConfiguration(RawHostClient::trustingTheTestHost());
            socket->setPeerVerifyName(QStringLiteral("127.0.0.1"));
            QSslSocket *raw = socket.get();
            QObject::connect(raw, &QSslSocket::encrypted, raw, [raw] {
                raw->write("POST /v1/auth/anonymous HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n{");
            });
            if (!socket->bind(QHostAddress(QStringLiteral("127.0.3.%1").arg(a + 1)), 0)) continue;
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), host.host->port());
            tricklers.push_back(std::move(socket));
        }
    }
    const auto encrypted = [&] {
        int n = 0;
        for (const auto &socket : tricklers)
            n += socket->isEncrypted() && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return encrypted() >= kAddresses * share; }, 30000)) << encrypted();
    EXPECT_LE(host.host->openConnections(), kAddresses * share);
    int served = 0;
    for (int i = 0; i < 5; ++i)
        served += configServed(host) ? 1 : 0;
    EXPECT_EQ(served, 5);
    EXPECT_EQ(encrypted(), kAddresses * share) << "the trickling bodies were not what held the places";
}

// Not a timing: how many honest requests are answered while 500 hostile
// sockets (silent, leaving at once, half a hello; from 20 addresses) are
// open against the host.
TEST(CloudHostDoor, HonestRequestsAreServedDuringFiveHundredHostileSockets)
{
    CloudHostFixture host;
    std::vector<std::unique_ptr<HostileSocket>> hostile;
    std::vector<std::unique_ptr<HostileSocket>> staying;
    for (int i = 0; i < 500; ++i) {
        const QHostAddress from(QStringLiteral("127.0.1.%1").arg(1 + i % 20));
        const auto kind = static_cast<HostileSocket::Kind>(i % 3);
        (kind == HostileSocket::Kind::silent ? staying : hostile)
            .push_back(std::make_unique<HostileSocket>(host.host->port(), kind, from));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &socket : hostile)
                if (!socket->closedByHost()) return false;
            for (const auto &socket : staying)
                if (!socket->connected()) return false;
            return true;
        },
        30000));
    // Served while the silent ones still hold their handshakes open, not once
    // some of them ran out of time.
    const int held = stillOpen(staying);
    int served = 0;
    constexpr int kHonest = 10;
    for (int i = 0; i < kHonest; ++i)
        served += configServed(host) ? 1 : 0;
    std::cerr << "honest requests served during 500 hostile sockets: " << served << " of " << kHonest << " (" << held
              << " silent ones held open meanwhile)\n";
    EXPECT_EQ(served, kHonest);
    EXPECT_EQ(stillOpen(staying), held) << "served only after stalled handshakes were cut";
}

} // namespace
