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
    // Sockets of one address that never start TLS: only so many get a place,
    // the others are closed at once.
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillOpen(silent) <= CloudHostListener::kMaxHandshakesPerPeer; }, 20000));
    EXPECT_LE(host.host->openConnections(), CloudHostListener::kMaxHandshakesPerPeer);
    // Another address is served while they still hold their places, not
    // once some of them ran out of time.
    const int held = stillOpen(silent);
    EXPECT_TRUE(configServed(host));
    EXPECT_EQ(stillOpen(silent), held) << "served only after stalled handshakes were cut";
    // The same address again once its stalled handshakes ran out of time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; },
                                CloudHostListener::kHandshakeTimeoutMs + 20000));
    EXPECT_TRUE(configServed(host, hostile));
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
