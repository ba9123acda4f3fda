// The cloud host behind a balancer: connections from a proxy the operator
// trusts begin with a PROXY protocol header (v1 or v2) naming the client,
// and every rule that goes by address (the sign-in throttle, the connection
// budget's share) holds each client apart; a header from anywhere else is
// not honoured, and a malformed one (or none, from the proxy) is refused.
#include "CloudHostAuth.h"
#include "cloud/CloudHostFixture.h"
#include "cloud/ProxyHeaders.h"
#include "cloud/RawHostClient.h"

#include "services/httpserver/ConnectionBudget.h"
#include "support/TestUtil.h"

#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

const QHostAddress kProxy(QStringLiteral("127.0.0.5"));

void trustTheProxy(CloudHostServer::Config &config)
{
    config.door.trustedProxies = {{QHostAddress(QStringLiteral("127.0.0.5")), 32}};
}

RawHostClient::Answer signIn(const CloudHostFixture &host, const QByteArray &email, const QByteArray &password,
                             const QByteArray &proxyHeader)
{
    return RawHostClient::request(host.host->port(), "POST", "/v1/auth/signin", {{"Content-Type", "application/json"}},
                                  R"({"email":")" + email + R"(","password":")" + password + R"("})", kProxy,
                                  proxyHeader);
}

// A TLS connection through the proxy that says nothing once secured.
class QuietProxied
{
public:
    QuietProxied(quint16 port, const QByteArray &proxyHeader)
    {
        m_socket.setSslConfiguration(RawHostClient::trustingTheTestHost());
        m_socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this, proxyHeader] {
            m_socket.write(proxyHeader);
            m_socket.startClientEncryption();
        });
        if (m_socket.bind(kProxy, 0)) m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    bool encrypted() const { return m_socket.isEncrypted() && m_socket.state() == QAbstractSocket::ConnectedState; }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QSslSocket m_socket;
};

TEST(CloudProxyProtocol, EveryRuleByAddressHoldsTheClientsBehindOneProxyApart)
{
    ConnectionBudget::Rules rules = ConnectionBudget::cloudHost(64);
    rules.perAddress = 3;
    CloudHostFixture host(json::object(), [&rules](CloudHostServer::Config &config) {
        trustTheProxy(config);
        config.door.rules = rules;
    });
    {
        std::unique_ptr<RemoteCloudBackend> bea = host.client();
        bea->signInAnonymously();
        TestUtil::await(bea->createAccountWithEmail(QStringLiteral("bea@example.org"), QStringLiteral("secret2")));
    }
    const QHostAddress guesser(QStringLiteral("192.0.2.1"));
    const QHostAddress bea(QStringLiteral("198.51.100.7"));
    // One client guesses passwords of many accounts through the proxy (v2,
    // as HAProxy sends it) until its address must wait. Each guess is a new
    // TLS connection and a key derivation: on a loaded machine the guesses
    // must still fall in one span of the throttle.
    CloudHostAuth::setSignInLockMsForTests(30 * 60 * 1000);
    struct Restore {
        ~Restore() { CloudHostAuth::setSignInLockMsForTests(0); }
    } restore;
    int guesses = 0;
    for (; guesses < 3 * CloudHostAuth::kSignInFailuresPerPeer; ++guesses) {
        const RawHostClient::Answer answer = signIn(host, "nobody" + QByteArray::number(guesses) + "@example.org",
                                                    "guess", ProxyHeaders::v2(guesser, quint16(40000 + guesses)));
        if (answer.status == 429) break;
        ASSERT_EQ(answer.status, 401) << guesses << ": " << answer.body.constData();
    }
    EXPECT_EQ(guesses, CloudHostAuth::kSignInFailuresPerPeer);
    EXPECT_EQ(signIn(host, "bea@example.org", "secret2", ProxyHeaders::v2(guesser, 41000)).status, 429);
    // Another client through the same proxy (v1 this time) signs in.
    const RawHostClient::Answer beas = signIn(host, "bea@example.org", "secret2", ProxyHeaders::v1(bea, 50000));
    EXPECT_EQ(beas.status, 200) << beas.body.constData();
    EXPECT_TRUE(beas.json().contains("token")) << beas.body.constData();

    // The connection budget's share too: a client behind the proxy holds its
    // share of places and no more; another client behind it is served.
    std::vector<std::unique_ptr<QuietProxied>> quiet;
    for (int i = 0; i < rules.perAddress + 2; ++i)
        quiet.push_back(
            std::make_unique<QuietProxied>(host.host->port(), ProxyHeaders::v2(guesser, quint16(42000 + i))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int encrypted = 0;
            int closed = 0;
            for (const auto &socket : quiet) {
                encrypted += socket->encrypted() ? 1 : 0;
                closed += socket->closed() ? 1 : 0;
            }
            return encrypted == rules.perAddress && closed == 2;
        },
        20000));
    EXPECT_EQ(host.host->openConnections(), rules.perAddress);
    const RawHostClient::Answer other =
        RawHostClient::request(host.host->port(), "GET", "/v1/config", {}, {}, kProxy, ProxyHeaders::v1(bea, 50001));
    EXPECT_EQ(other.status, 200);
}

TEST(CloudProxyProtocol, AHeaderIsHonouredOnlyFromATrustedProxy)
{
    const QByteArray header = ProxyHeaders::v2(QHostAddress(QStringLiteral("192.0.2.9")), 1234);
    const QHostAddress stranger(QStringLiteral("127.0.0.6"));
    const struct {
        const char *name;
        bool trusting;
    } hosts[] = {{"a host that trusts 127.0.0.5", true}, {"a host that trusts no proxy", false}};
    for (const auto &h : hosts) {
        SCOPED_TRACE(h.name);
        CloudHostFixture host(json::object(), [&h](CloudHostServer::Config &config) {
            if (h.trusting) trustTheProxy(config);
        });
        // A header from an address the host does not trust is no TLS: refused.
        const RawHostClient::Answer spoofed =
            RawHostClient::request(host.host->port(), "GET", "/v1/config", {}, {}, stranger, header);
        EXPECT_EQ(spoofed.status, 0);
        // Without one, the address is served as it always was.
        EXPECT_EQ(RawHostClient::request(host.host->port(), "GET", "/v1/config", {}, {}, stranger).status, 200);
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000));
    }
}

TEST(CloudProxyProtocol, AMalformedHeaderOrNoneFromTheProxyIsRefused)
{
    CloudHostFixture host(json::object(), trustTheProxy);
    const QByteArray good = ProxyHeaders::v2(QHostAddress(QStringLiteral("192.0.2.9")), 1234);
    QByteArray badVersion = good;
    badVersion[12] = char(0x11);
    QByteArray tooLong = good;
    tooLong[14] = char(0x7f);
    const struct {
        const char *name;
        QByteArray header;
    } cases[] = {
        {"no header at all", {}},
        {"a v1 line without its addresses", "PROXY TCP4\r\n"},
        {"a v1 address out of range", "PROXY TCP4 192.0.2.300 127.0.0.1 1 443\r\n"},
        {"a v1 line that never ends", "PROXY UNKNOWN " + QByteArray(120, 'a')},
        {"a v2 header of another version", badVersion},
        {"a v2 header longer than allowed", tooLong},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With no header, the client's own TLS is what the door reads first.
        const RawHostClient::Answer answer =
            c.header.isEmpty()
                ? RawHostClient::request(host.host->port(), "GET", "/v1/config", {}, {}, kProxy)
                : RawHostClient::request(host.host->port(), "GET", "/v1/config", {}, {}, kProxy, c.header);
        EXPECT_EQ(answer.status, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->openConnections() == 0; }, 20000))
            << host.host->openConnections();
    }
    // A well-formed one passes (v1 and v2, and a health check naming nobody).
    for (const QByteArray &header : {good, ProxyHeaders::v1(QHostAddress(QStringLiteral("192.0.2.9")), 1234),
                                     ProxyHeaders::v2(QHostAddress(QStringLiteral("192.0.2.9")), 1234, 443, true)})
        EXPECT_EQ(RawHostClient::request(host.host->port(), "GET", "/v1/config", {}, {}, kProxy, header).status, 200);
}

} // namespace
