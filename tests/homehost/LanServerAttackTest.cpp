// The LAN server under every form of held connection the attack harness
// knows, from a dozen loopback addresses at once, with the connection
// budget's deadlines of a few seconds and a few dozen places: the phone
// (the honest client on 127.0.0.1, with the token) is served every time, and
// every place is given back once the attack stops.
#include "LanServerFixture.h"

#include "services/httpserver/ConnectionBudget.h"
#include "services/httpserver/Http1TlsStream.h"
#include "support/AttackHarness.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <iostream>

namespace
{

const QByteArray kLanModels = R"({"data":[{"id":"m"}]})";

} // namespace

class LanServerAttackTest : public LanServerTest
{
protected:
    AttackHarness harness()
    {
        AttackHarness::Target target;
        target.port = quint16(*server->port());
        const QString pin = server->identity()->fingerprint;
        target.trust = [pin](QSslSocket &socket) {
            QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, pin](const QList<QSslError> &errors) {
                if (certificateMatchesPin(socket.peerCertificate().toDer(), pin)) socket.ignoreSslErrors(errors);
            });
        };
        target.honestRequest = "GET /v1/models HTTP/1.1\r\nHost: x\r\nx-parvel-token: tok\r\nConnection: close\r\n\r\n";
        target.honestAnswer = kLanModels;
        target.headStart = "GET /v1/models HTTP/1.1\r\nHost: x\r\n";
        // Without the token (what a stranger has) every answer is a refusal,
        // and the connection ends with it; the LAN server has no live channel.
        target.largeAnswerRequest = "GET /v1/models HTTP/1.1\r\nHost: x\r\n\r\n";
        target.webSocketUpgrade = "GET /v1/live HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        return AttackHarness(target);
    }
};

TEST_F(LanServerAttackTest, ThePhoneIsServedUnderEveryFormOfHeldConnection)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(kLanModels));
    server->setBudgetRulesForTesting(AttackHarness::quickRules(ConnectionBudget::lanServer()));
    startServer();
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);
    AttackHarness attack = harness();
    struct Run {
        AttackHarness::Form form;
        AttackHarness::Plan plan;
    };
    QList<Run> runs;
    for (const AttackHarness::Form form : AttackHarness::everyForm())
        runs.append({form, AttackHarness::Plan()});
    // As the report had it: four addresses only, far more sockets than their
    // share, a header byte every 0.8 s.
    AttackHarness::Plan few;
    few.addresses = 4;
    few.socketsPerAddress = 30;
    few.dripMs = 800;
    few.note = QStringLiteral("4 addresses, 0.8 s a byte");
    runs.append({AttackHarness::Form::drippedHeadBelowRate, few});
    QList<AttackHarness::Outcome> outcomes;
    for (const Run &run : runs) {
        const AttackHarness::Outcome outcome = attack.run(run.form, run.plan);
        outcomes.append(outcome);
        EXPECT_EQ(outcome.served, outcome.tried) << AttackHarness::nameOf(run.form).toStdString() << ": "
                                                 << outcome.failures.join(QStringLiteral("; ")).toStdString();
        EXPECT_GT(outcome.hostileClosed, 0)
            << AttackHarness::nameOf(run.form).toStdString() << ": the server closed none of the hostile sockets";
        // Every place comes back once the attack is over.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, 20000))
            << AttackHarness::nameOf(run.form).toStdString() << ": " << listener->connectionCount();
    }
    std::cout
        << AttackHarness::table(QStringLiteral("LAN server, the phone beside each attack:"), outcomes).toStdString()
        << std::flush;
}

// Every way a connection to the LAN server ends gives its place back once.
TEST_F(LanServerAttackTest, EveryWayAConnectionEndsGivesItsPlaceBackOnce)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(kLanModels));
    server->setBudgetRulesForTesting(AttackHarness::quickRules(ConnectionBudget::lanServer()));
    startServer();
    Http1TlsListener *listener = server->listenerForTesting();
    ASSERT_NE(listener, nullptr);
    AttackHarness ends = harness();
    using Ending = AttackHarness::Ending;
    for (const Ending ending : {Ending::clientBeforeHandshake, Ending::failedHandshake, Ending::clientAfterHandshake,
                                Ending::answeredAndClosed, Ending::malformedHead, Ending::headDeadline}) {
        const std::string name = AttackHarness::nameOf(ending).toStdString();
        for (int i = 0; i < 10; ++i) {
            const QString failure = ends.end(ending);
            ASSERT_TRUE(failure.isEmpty()) << name << ": " << failure.toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == 0; }, 20000))
                << name << " (" << i << "): " << listener->connectionCount();
        }
        ends.dropConnections();
    }
    // No place given back twice: one connection counts as one.
    QTcpSocket one;
    one.connectToHost(QHostAddress::LocalHost, quint16(*server->port()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return one.state() == QAbstractSocket::ConnectedState && listener->connectionCount() == 1; }, 10000));
}
