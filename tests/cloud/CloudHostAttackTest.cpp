// The cloud host under every form of held connection the attack harness
// knows, from a dozen loopback addresses at once, with the connection
// budget's deadlines of a few seconds and a few dozen places: an honest
// client is served every time, and every place is given back once the
// attack stops.
#include "cloud/CloudAttackTargets.h"
#include "cloud/CloudHostFixture.h"

#include "services/httpserver/ConnectionBudget.h"
#include "support/AttackHarness.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>

using json = nlohmann::ordered_json;

namespace
{

TEST(CloudHostAttack, AnHonestClientIsServedUnderEveryFormOfHeldConnection)
{
    CloudHostFixture host(json::object(), [](CloudHostServer::Config &config) {
        config.door.rules = AttackHarness::quickRules(ConnectionBudget::cloudHost());
    });
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    AttackHarness::Target target = CloudAttackTargets::hostTarget(host.host->port());
    target.largeAnswerRequest = CloudAttackTargets::largeAnswerRequest(*client);
    AttackHarness attack(target);
    client.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000));
    QList<AttackHarness::Outcome> outcomes;
    for (const AttackHarness::Form form : AttackHarness::everyForm()) {
        const std::string name = AttackHarness::nameOf(form).toStdString();
        const AttackHarness::Outcome outcome = attack.run(form, AttackHarness::Plan());
        outcomes.append(outcome);
        EXPECT_EQ(outcome.served, outcome.tried)
            << name << ": " << outcome.failures.join(QStringLiteral("; ")).toStdString();
        EXPECT_GT(outcome.hostileClosed, 0) << name << ": the host closed none of the hostile sockets";
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000))
            << name << ": " << host.host->openConnections() << " places still taken";
    }
    std::cout << AttackHarness::table(QStringLiteral("Cloud host, one process, an honest client beside each attack:"),
                                      outcomes)
                     .toStdString()
              << std::flush;
}

} // namespace
