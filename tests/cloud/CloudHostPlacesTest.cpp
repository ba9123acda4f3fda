// Every way a connection to the cloud host ends gives its place back, once:
// by either side, in the handshake, on HTTP, on the live channel (the host
// ending it for a protocol error or a frame over the cap while the client
// never answers the close), by a deadline, an eviction or a share. The count
// returns to zero each time, and one connection then counts as one.
#include "cloud/CloudAttackTargets.h"
#include "cloud/CloudHostFixture.h"
#include "cloud/RawHostClient.h"

#include "services/httpserver/ConnectionBudget.h"
#include "support/AttackHarness.h"

#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using json = nlohmann::ordered_json;
using Ending = AttackHarness::Ending;

namespace
{

ConnectionBudget::Rules placesRules()
{
    ConnectionBudget::Rules rules = AttackHarness::quickRules(ConnectionBudget::cloudHost());
    rules.total = 8;
    rules.perAddress = 3;
    rules.reserve = 2;
    return rules;
}

AttackHarness placesHarness(const CloudHostFixture &host)
{
    return AttackHarness(CloudAttackTargets::hostTarget(host.host->port()));
}

TEST(CloudHostPlaces, EveryWayAConnectionEndsGivesItsPlaceBackOnce)
{
    CloudHostFixture host(json::object(), [](CloudHostServer::Config &config) { config.door.rules = placesRules(); });
    AttackHarness harness = placesHarness(host);
    const Ending endings[] = {
        Ending::clientBeforeHandshake, Ending::failedHandshake,     Ending::clientAfterHandshake,
        Ending::answeredAndClosed,     Ending::malformedHead,       Ending::headDeadline,
        Ending::refusedUpgrade,        Ending::clientOnLiveChannel, Ending::liveProtocolError,
        Ending::liveFrameOverCap,
    };
    for (const Ending ending : endings) {
        const std::string name = AttackHarness::nameOf(ending).toStdString();
        // Several of each, more than one address's share and than the places.
        for (int i = 0; i < 10; ++i) {
            const QString failure = harness.end(ending);
            ASSERT_TRUE(failure.isEmpty()) << name << ": " << failure.toStdString();
            // One at a time, so the share never refuses one of them.
            ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000))
                << name << " (" << i << "): " << host.host->openConnections() << " places still taken";
        }
        // The client's ends are still open where the host ended the connection.
        harness.dropConnections();
        // No place given back twice: one connection counts as one.
        RawHostClient::HostileSocket one(host.host->port(), RawHostClient::HostileSocket::Kind::silent,
                                         QHostAddress::LocalHost);
        ASSERT_TRUE(QTest::qWaitFor([&] { return one.connected() && host.host->openConnections() == 1; }, 10000))
            << name << ": " << host.host->openConnections();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000));
}

// Places taken back for a newcomer, and connections past their address's
// share, count once too.
TEST(CloudHostPlaces, EvictedAndRefusedConnectionsCountOnce)
{
    const ConnectionBudget::Rules rules = placesRules();
    CloudHostFixture host(json::object(), [&rules](CloudHostServer::Config &config) { config.door.rules = rules; });
    using RawHostClient::HostileSocket;
    std::vector<std::unique_ptr<HostileSocket>> sockets;
    // Twice the share from one address: the rest are refused.
    for (int i = 0; i < 2 * rules.perAddress; ++i)
        sockets.push_back(std::make_unique<HostileSocket>(host.host->port(), HostileSocket::Kind::silent,
                                                          QHostAddress(QStringLiteral("127.0.20.1"))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int closed = 0;
            for (const auto &socket : sockets)
                closed += socket->connected() && socket->closedByHost() ? 1 : 0;
            return closed == rules.perAddress;
        },
        10000));
    EXPECT_EQ(host.host->openConnections(), rules.perAddress);
    // More addresses than the places outside the reserve: each newcomer
    // takes the oldest place of the address that holds most.
    for (int a = 0; a < rules.total; ++a)
        sockets.push_back(std::make_unique<HostileSocket>(host.host->port(), HostileSocket::Kind::silent,
                                                          QHostAddress(QStringLiteral("127.0.21.%1").arg(a + 1))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == rules.total - rules.reserve; }, 10000))
        << host.host->openConnections();
    sockets.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000))
        << host.host->openConnections();
    HostileSocket one(host.host->port(), HostileSocket::Kind::silent, QHostAddress::LocalHost);
    EXPECT_TRUE(QTest::qWaitFor([&] { return one.connected() && host.host->openConnections() == 1; }, 10000));
}

} // namespace
