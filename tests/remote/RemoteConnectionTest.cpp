// The client against a real home host on 127.0.0.1: pairing from the link,
// the connection test and host status over the relay, the direct LAN path
// with the pinned certificate, and the way back to the relay.
#include "RemoteTestSupport.h"

#include "remote/RemoteAccessService.h"
#include "remote/RemoteRelayHttp.h"
#include "services/http/LanRoute.h"
#include "services/http/ServerHttpClient.h"
#include "utils/CertificateFingerprint.h"

#include <QSignalSpy>
#include <QTest>

namespace
{

// A route that sends everything to a given LAN origin and refuses or accepts
// every certificate, to show what the client does with either answer.
class ScriptedLanRoute : public LanRoute
{
public:
    std::optional<QUrl> lanUriFor(const QUrl &request) const override
    {
        QUrl out = lan;
        out.setPath(request.path().mid(relayPath.size()));
        return out;
    }
    bool acceptsCertificate(const QByteArray &der, const QString &, int) const override
    {
        ++checks;
        return accept && certificateMatchesPin(der, pin);
    }
    void reportLanFailure(const QUrl &origin) override { failures.append(origin); }
    quint64 activeGeneration() const override { return 1; }

    QUrl lan;
    QString relayPath;
    QString pin;
    bool accept = true;
    mutable int checks = 0;
    QList<QUrl> failures;
};

HttpHeaders chatHeaders()
{
    return RemoteAccessService::hostHeaders(QStringLiteral("session-token"), QStringLiteral("lmStudio"));
}

} // namespace

class RemoteConnectionTest : public RemoteHostFixture
{
protected:
    void SetUp() override
    {
        RemoteHostFixture::SetUp();
        previousRoute = LanRoute::installed();
    }

    void TearDown() override
    {
        // A scripted route goes; the process's own comes back.
        LanRoute::install(previousRoute);
        RemoteHostFixture::TearDown();
    }

    LanRoute *previousRoute = nullptr;

    RemoteConnectionInfo pair(const QString &pin)
    {
        const auto parsed = RemoteAccessService::parseQrCode(pairingLink(pin));
        EXPECT_TRUE(parsed);
        return parsed.value_or(RemoteConnectionInfo{});
    }

    // Points the process's LAN path at the pairing and waits for its probe.
    void configureLan(const RemoteConnectionInfo &info)
    {
        HomeLanPath &path = HomeLanPath::instance();
        const int before = path.probePasses();
        service.configureLan(true, info.lanFingerprint, info.lanUrls.value_or(QStringList{}), info.url, info.token,
                             [] { return true; }, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return path.probePasses() > before && !path.isProbeRunning(); }, 10000));
    }

    HttpResponse chat(ServerHttpClient &client)
    {
        return TestUtil::await(client.fetch("POST", QUrl(relayUrl() + QStringLiteral("/v1/chat/completions")),
                                            chatHeaders(), R"({"model":"m1","stream":true})", 20000));
    }

    RemoteAccessService service;
};

TEST_F(RemoteConnectionTest, PairsTestsAndReadsTheHostOverTheRelay)
{
    RemoteConnectionInfo info = pair(fingerprint);
    EXPECT_EQ(info.url, relayUrl());
    EXPECT_EQ(info.lanUrls, QStringList{lanUrl()});
    EXPECT_EQ(info.lanFingerprint, fingerprint);

    QSignalSpy statuses(&service, &RemoteAccessService::status);
    EXPECT_TRUE(TestUtil::await(service.testConnection(info.url, info.token, QStringLiteral("lmStudio"))));
    EXPECT_FALSE(service.lastError());
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses.at(0).at(0).value<RemoteConnectionStatus>().connected);
    const auto probe = upstream.lastRequest();
    EXPECT_EQ(probe.path, QStringLiteral("/api/v1/models"));

    const RemoteConnectionInfo enriched = TestUtil::await(service.enrichFromHostStatus(info));
    EXPECT_TRUE(enriched.hostStatusOk);
    EXPECT_EQ(enriched.backends, (QStringList{"parvelDesktop", "lmStudio"}));
    EXPECT_TRUE(enriched.reachable.value(QStringLiteral("lmStudio")));
    EXPECT_EQ(enriched.lanUrls, QStringList{lanUrl()});
    EXPECT_EQ(enriched.lanFingerprint, fingerprint);
    EXPECT_EQ(enriched.token, info.token);

    const auto latency = TestUtil::await(service.measureLatency(info.url, info.token, QStringLiteral("lmStudio")));
    ASSERT_TRUE(latency);
    EXPECT_GE(*latency, 0);
    EXPECT_GT(relay.requestCount(), 0);
}

// A link to the host's own LAN server (no relay): the pairing's requests take
// exactly the pinned certificate there, never one the system's check alone
// would take, and never another.
TEST_F(RemoteConnectionTest, APairingAtTheLanServerTakesOnlyItsPinnedCertificate)
{
    const auto parsed = RemoteAccessService::parseQrCode(lanPairingLink(fingerprint));
    ASSERT_TRUE(parsed);
    const RemoteConnectionInfo info = *parsed;
    EXPECT_EQ(info.url, lanUrl() + QStringLiteral("/s/") + kSession);
    const auto pin = RemoteAccessService::lanPinOf(info);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(pin->port, lanPort);
    EXPECT_EQ(pin->fingerprint, fingerprint);

    const RemoteConnectionInfo enriched = TestUtil::await(service.enrichFromHostStatus(info));
    EXPECT_TRUE(enriched.hostStatusOk) << enriched.hostStatusError.value_or(QString()).toStdString();
    const QString kind = QStringLiteral("lmStudio");
    EXPECT_TRUE(TestUtil::await(service.testConnection(info.url, info.token, kind, pin)));
    EXPECT_TRUE(TestUtil::await(service.measureLatency(info.url, info.token, kind, pin)));
    // Without the pin the certificate is only self-signed; with another pin it is not the host's.
    EXPECT_FALSE(TestUtil::await(service.testConnection(info.url, info.token, kind)));
    RemoteAccessService::LanPin wrong = *pin;
    wrong.fingerprint = QString(64, QLatin1Char('b'));
    EXPECT_FALSE(TestUtil::await(service.testConnection(info.url, info.token, kind, wrong)));
    RemoteConnectionInfo otherPin = info;
    otherPin.lanFingerprint = wrong.fingerprint;
    EXPECT_FALSE(TestUtil::await(service.enrichFromHostStatus(otherPin)).hostStatusOk);
    EXPECT_EQ(relay.requestCount(), 0);

    // Only a pairing whose address is one of its own LAN endpoints has a pin.
    RemoteConnectionInfo viaRelay = pair(fingerprint);
    EXPECT_FALSE(RemoteAccessService::lanPinOf(viaRelay));
    RemoteConnectionInfo noFingerprint = info;
    noFingerprint.lanFingerprint.reset();
    EXPECT_FALSE(RemoteAccessService::lanPinOf(noFingerprint));
    RemoteConnectionInfo otherPort = info;
    otherPort.lanUrls = QStringList{QStringLiteral("https://127.0.0.1:%1").arg(lanPort + 1)};
    EXPECT_FALSE(RemoteAccessService::lanPinOf(otherPort));
    RemoteConnectionInfo plain = info;
    plain.url = QStringLiteral("http://127.0.0.1:%1/s/%2").arg(lanPort).arg(kSession);
    EXPECT_FALSE(RemoteAccessService::lanPinOf(plain));
}

TEST_F(RemoteConnectionTest, FailuresBecomeSentences)
{
    const RemoteConnectionInfo info = pair(fingerprint);
    // A stale token: the relay's proxy answers with its authentication error.
    EXPECT_FALSE(TestUtil::await(service.testConnection(info.url, QStringLiteral("old"), QStringLiteral("lmStudio"))));
    EXPECT_EQ(service.lastError(), QString::fromLatin1(RemoteRelayHttp::kPairingChangedMessage));

    relay.route("*", "/*", FakeHttpServer::Response::withStatus(503));
    EXPECT_FALSE(TestUtil::await(service.testConnection(info.url, info.token, QStringLiteral("lmStudio"))));
    EXPECT_TRUE(service.lastError()->startsWith(QStringLiteral("Can't reach your computer (503)")));
    const RemoteConnectionInfo offline = TestUtil::await(service.enrichFromHostStatus(info));
    EXPECT_FALSE(offline.hostStatusOk);
    EXPECT_TRUE(offline.reachable.isEmpty());
    EXPECT_TRUE(offline.hostStatusError->startsWith(QStringLiteral("Can't reach your computer (503)")));

    // A host status that is not an object leaves the record as it was.
    relay.route("GET", "/*", FakeHttpServer::Response::json("[1,2]"));
    EXPECT_EQ(TestUtil::await(service.enrichFromHostStatus(info)), info);

    // The latency of any answer is still a latency; no answer gives none.
    relay.route("*", "/*", FakeHttpServer::Response::withStatus(404));
    EXPECT_TRUE(TestUtil::await(service.measureLatency(info.url, info.token, QStringLiteral("lmStudio"))));
    relay.close();
    EXPECT_FALSE(TestUtil::await(service.measureLatency(info.url, info.token, QStringLiteral("lmStudio"))));
    EXPECT_FALSE(TestUtil::await(service.testConnection(info.url, info.token, QStringLiteral("lmStudio"))));
    EXPECT_TRUE(service.lastError());
}

TEST_F(RemoteConnectionTest, ChatsStraightOverTheLanAndFallsBackToTheRelay)
{
    const RemoteConnectionInfo info = pair(fingerprint);
    // A client made before the LAN path existed takes it too.
    ServerHttpClient client(ServerHttpClient::kServerConnectTimeoutMs);
    configureLan(info);
    HomeLanPath &path = HomeLanPath::instance();
    ASSERT_TRUE(path.isActive());
    EXPECT_EQ(path.activeEndpoint(), QUrl(lanUrl()));
    EXPECT_EQ(path.pathLabel(), QStringLiteral("Connected directly over Wi‑Fi"));
    EXPECT_EQ(RemoteAccessService::activePath(), QStringLiteral("lan"));

    relay.clearRequests();
    const HttpResponse direct = chat(client);
    EXPECT_EQ(direct.status, 200) << direct.errorString.toStdString();
    EXPECT_TRUE(direct.body.contains("Hello from home"));
    EXPECT_EQ(relay.requestCount(), 0);
    EXPECT_EQ(upstream.lastRequest().path, QStringLiteral("/v1/chat/completions"));
    EXPECT_TRUE(upstream.lastRequest().body.contains("\"m1\""));

    // The LAN server goes away: the request still succeeds, over the relay.
    stopLan();
    const HttpResponse fallback = chat(client);
    EXPECT_EQ(fallback.status, 200) << fallback.errorString.toStdString();
    EXPECT_TRUE(fallback.body.contains("Hello from home"));
    EXPECT_EQ(relay.requestCount(), 1);
    EXPECT_FALSE(path.isActive());
    EXPECT_EQ(path.pathLabel(), QStringLiteral("Connected through the relay"));
}

TEST_F(RemoteConnectionTest, AWrongPinKeepsTheRelay)
{
    const RemoteConnectionInfo info = pair(QStringLiteral("cd").repeated(32));
    configureLan(info);
    EXPECT_FALSE(HomeLanPath::instance().isActive());
    EXPECT_FALSE(TestUtil::await(HomeLanPath::probeLanEndpoint(QUrl(lanUrl()), kToken, info.lanFingerprint.value())));
    EXPECT_TRUE(TestUtil::await(HomeLanPath::probeLanEndpoint(QUrl(lanUrl()), kToken, fingerprint)));
    // The right pin with the wrong token is no LAN path either.
    EXPECT_FALSE(TestUtil::await(HomeLanPath::probeLanEndpoint(QUrl(lanUrl()), QStringLiteral("x"), fingerprint)));

    ServerHttpClient client;
    relay.clearRequests();
    EXPECT_EQ(chat(client).status, 200);
    EXPECT_EQ(relay.requestCount(), 1);
}

TEST_F(RemoteConnectionTest, ClientRefusesAnUnpinnedCertificateAndRetriesOnTheRelay)
{
    ScriptedLanRoute route;
    route.lan = QUrl(lanUrl());
    route.relayPath = QStringLiteral("/s/") + kSession;
    route.pin = fingerprint;
    route.accept = false;
    LanRoute::install(&route);
    ServerHttpClient client;
    relay.clearRequests();
    const HttpResponse refused = chat(client);
    EXPECT_EQ(refused.status, 200) << refused.errorString.toStdString();
    EXPECT_EQ(relay.requestCount(), 1);
    EXPECT_GE(route.checks, 1);
    ASSERT_EQ(route.failures.size(), 1);
    EXPECT_EQ(route.failures.at(0).port(), lanPort);

    // Accepted: the same client goes straight to the LAN server.
    route.accept = true;
    route.failures.clear();
    ServerHttpClient fresh;
    const HttpResponse direct = chat(fresh);
    EXPECT_EQ(direct.status, 200) << direct.errorString.toStdString();
    EXPECT_EQ(relay.requestCount(), 1);
    EXPECT_TRUE(route.failures.isEmpty());
}

TEST_F(RemoteConnectionTest, LanPathConfigurationRules)
{
    HomeLanPath &path = HomeLanPath::instance();
    const QString relayWithSlashes = relayUrl() + QStringLiteral("//");
    const auto probed = [&path](int passes) {
        return QTest::qWaitFor([&] { return path.probePasses() >= passes && !path.isProbeRunning(); }, 10000);
    };
    path.configure(true, fingerprint, {lanUrl(), lanUrl(), QStringLiteral("junk")}, relayWithSlashes, kToken);
    ASSERT_TRUE(probed(1));
    EXPECT_EQ(path.candidates().size(), 1);
    EXPECT_EQ(path.probePasses(), 1);
    // The same data again: no new probe.
    path.configure(true, fingerprint, {lanUrl()}, relayUrl(), kToken);
    EXPECT_EQ(path.probePasses(), 1);
    ASSERT_TRUE(path.isActive());

    const QString base = relayUrl();
    EXPECT_EQ(path.lanUriFor(QUrl(base + QStringLiteral("/v1/models?x=1"))),
              QUrl(lanUrl() + QStringLiteral("/v1/models?x=1")));
    EXPECT_FALSE(path.lanUriFor(QUrl(base + QStringLiteral("x/v1/models"))));
    EXPECT_FALSE(path.lanUriFor(QUrl(QStringLiteral("http://127.0.0.2:%1/s/%2").arg(relay.port()).arg(kSession))));
    EXPECT_FALSE(path.lanUriFor(QUrl(QStringLiteral("http://127.0.0.1:1/s/%1").arg(kSession))));

    // A failure reported for another origin changes nothing; for the active one it clears it.
    path.reportLanFailure(QUrl(QStringLiteral("https://127.0.0.1:1")));
    EXPECT_TRUE(path.isActive());
    path.reportLanFailure(QUrl(lanUrl()));
    EXPECT_FALSE(path.isActive());
    // A resume right after a probe does nothing.
    path.onResumed();
    EXPECT_EQ(path.probePasses(), 1);

    // A changed token re-probes; a pairing that is no longer active disables.
    path.configure(true, fingerprint, {lanUrl()}, relayUrl(), QStringLiteral("other"));
    EXPECT_EQ(path.probePasses(), 2);
    ASSERT_TRUE(probed(2));
    EXPECT_FALSE(path.isActive()); // the host refuses the other token
    path.configure(true, fingerprint, {lanUrl()}, relayUrl(), kToken, [] { return false; });
    EXPECT_FALSE(path.isEnabled());
}

TEST_F(RemoteConnectionTest, CertificateAcceptanceNeedsTheCandidateAndThePin)
{
    HomeLanPath &path = HomeLanPath::instance();
    path.configure(true, fingerprint, {lanUrl()}, relayUrl(), kToken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return path.isActive(); }, 10000));
    const QByteArray der = DesktopLanIdentity::derOf(lan->identity()->certificate);
    ASSERT_FALSE(der.isEmpty());
    EXPECT_TRUE(path.acceptsCertificate(der, QStringLiteral("127.0.0.1"), lanPort));
    EXPECT_FALSE(path.acceptsCertificate(der, QStringLiteral("127.0.0.1"), lanPort + 1));
    EXPECT_FALSE(path.acceptsCertificate(QByteArray("other"), QStringLiteral("127.0.0.1"), lanPort));
    // A matching certificate for an endpoint that is not a candidate is refused.
    EXPECT_FALSE(path.acceptsCertificateFor(der, QStringLiteral("127.0.0.2"), lanPort,
                                            QUrl(QStringLiteral("https://127.0.0.2:%1").arg(lanPort))));
}

TEST_F(RemoteConnectionTest, HealthCheckTicksAndStops)
{
    const RemoteConnectionInfo info = pair(fingerprint);
    service.setHealthIntervalForTesting(50);
    QSignalSpy statuses(&service, &RemoteAccessService::status);
    service.startHealthCheck(info.url, info.token, QStringLiteral("lmStudio"));
    EXPECT_TRUE(service.isHealthCheckRunning());
    EXPECT_EQ(statuses.size(), 0); // not at once
    ASSERT_TRUE(statuses.wait(10000));
    EXPECT_TRUE(statuses.at(0).at(0).value<RemoteConnectionStatus>().connected);
    service.stopHealthCheck();
    EXPECT_FALSE(service.isHealthCheckRunning());
}
