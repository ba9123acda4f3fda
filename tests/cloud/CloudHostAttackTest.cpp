// The cloud host under every form of held connection the attack harness
// knows, from a dozen loopback addresses at once, with the connection
// budget's deadlines of a few seconds and a few dozen places: an honest
// client is served every time, and every place is given back once the
// attack stops.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"

#include "services/cloud/CloudWire.h"
#include "services/httpserver/ConnectionBudget.h"
#include "support/AttackHarness.h"

#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace CloudAttack
{

// The harness's target on a host: its public configuration for the honest
// client, and a query whose answer is about 900 kB for the unread answers.
AttackHarness::Target target(const CloudHostFixture &host, RemoteCloudBackend &client)
{
    AttackHarness::Target target;
    target.port = host.host->port();
    target.trust = [](QSslSocket &socket) {
        socket.setSslConfiguration(RawHostClient::trustingTheTestHost());
        socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
    };
    target.honestRequest = "GET /v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    target.honestAnswer = "\"admins\"";
    target.headStart = "GET /v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QString uid = client.signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(codeOf(client.setDocument(items, QStringLiteral("big%1").arg(i),
                                            {{"blob", std::string(450 * 1024, char('a' + i))}}, false)),
                  u"ok");
    const QByteArray body =
        QByteArray::fromStdString(json{{"query", CloudWire::queryToJson(CloudQuery{.collection = items})}}.dump());
    target.largeAnswerRequest = "POST /v1/docs/query HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Authorization: Bearer " +
                                client.currentIdToken().value_or(QString()).toLatin1() +
                                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    target.webSocketUpgrade =
        "GET /v1/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return target;
}

} // namespace CloudAttack

namespace
{

TEST(CloudHostAttack, AnHonestClientIsServedUnderEveryFormOfHeldConnection)
{
    CloudHostFixture host(json::object(), [](CloudHostServer::Config &config) {
        config.door.rules = AttackHarness::quickRules(ConnectionBudget::cloudHost());
    });
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    AttackHarness attack(CloudAttack::target(host, *client));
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
