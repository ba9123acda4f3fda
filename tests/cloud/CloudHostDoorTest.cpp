// The host's TLS door under hostile peers: sockets that leave before or in
// the middle of the handshake free their place, one address cannot take every
// handshake, and honest clients are served while hundreds of such sockets
// are open.
#include "cloud/CloudHostFixture.h"
#include "cloud/RawHostClient.h"

#include "CloudHostListener.h"

#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

using RawHostClient::HostileSocket;

namespace
{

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
    // Sockets of one address that never start TLS: only so many run a
    // handshake, the others wait their turn, holding no more than a socket.
    const QHostAddress hostile(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<HostileSocket>> silent;
    for (int i = 0; i < 3 * CloudHostListener::kMaxHandshakesPerPeer; ++i)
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
    // The same address again once its stalled handshakes (and those that
    // waited for one) ran out of time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; },
                                CloudHostListener::kHandshakeSpans * CloudHostListener::kHandshakeTimeoutMs + 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stillOpen(silent) == 0; }, 10000)) << stillOpen(silent);
    EXPECT_TRUE(configServed(host, hostile));
}

// One client opening many connections at once (more than an address may
// run handshakes for): each waits its turn and is served, none is reset.
TEST(CloudHostDoor, ABurstOfOneClientsConnectionsIsServedNotReset)
{
    CloudHostFixture host;
    constexpr int kBurst = 3 * CloudHostListener::kMaxHandshakesPerPeer;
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
    const int share = kPlaces / CloudHostListener::kPeerShareDivisor;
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
