// The client against the host program running as a process of its own: the
// host shares through a fake relay and its LAN server on 127.0.0.1; this
// process pairs from the link the relay's record gives, reads the host's
// status, finds the direct path with the pinned certificate and sends a
// request over it, which the relay never sees; after the host starts again
// with a new token, the old pairing hears that it changed.
#include "remote/HomeLanPath.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteConnectionInfo.h"
#include "remote/RemoteRelayHttp.h"
#include "services/http/ServerHttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/FakeRelay.h"
#include "support/HostProcess.h"
#include "support/LlamaServerPeer.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

TEST(RemoteHostProcess, PairsWithTheHostProgramSendsOverItsDirectPathAndHearsOfANewPairing)
{
    setLoopbackLanAllowedForTesting(true);
    (void)QTest::qWaitFor([] { return !HomeLanPath::instance().isProbeRunning(); }, 10000);
    HomeLanPath::instance().resetForTesting();

    FakeRelay relay;
    ASSERT_TRUE(relay.listen());
    FakeHttpServer comfy;
    ASSERT_TRUE(comfy.listen());
    comfy.route("GET", QStringLiteral("/system_stats"), FakeHttpServer::Response::json(R"({"system":{"os":"posix"}})"));

    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    const int lanPort = LlamaServerPeer::freeLoopbackPort();
    host.environment().insert(QStringLiteral("PARVEL_RELAY_URL"), relay.wsUrl());
    host.environment().insert(QStringLiteral("PARVEL_TEST_LAN_PORT"), QString::number(lanPort));
    ASSERT_TRUE(host.shareOnly(comfy.port()));
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.hostConnected(); }, 120000)) << host.outputSoFar().toStdString();
    const QString session = relay.lastQuery().queryItemValue(QStringLiteral("session"));
    const QString token = relay.lastQuery().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    ASSERT_FALSE(session.isEmpty());
    ASSERT_FALSE(token.isEmpty());

    // The link as the host's screen would give it, without the LAN part: the
    // host's status supplies that.
    QUrlQuery fragment;
    fragment.addQueryItem(QStringLiteral("t"), QString::fromUtf8(QUrl::toPercentEncoding(token)));
    const QString relayUrl = relay.phoneBase() + QStringLiteral("/s/") + session;
    const auto pairing =
        RemoteAccessService::parseQrCode(relayUrl + QLatin1Char('#') + fragment.query(QUrl::FullyEncoded));
    ASSERT_TRUE(pairing);
    EXPECT_EQ(pairing->token, token);

    RemoteAccessService service;
    const RemoteConnectionInfo info = TestUtil::await(service.enrichFromHostStatus(*pairing));
    ASSERT_TRUE(info.hostStatusOk) << host.outputSoFar().toStdString();
    const QString lanUrl = QStringLiteral("https://127.0.0.1:%1").arg(lanPort);
    // The LAN server may still be starting when the relay connects.
    RemoteConnectionInfo withLan = info;
    for (int attempt = 0; attempt < 30 && !withLan.lanUrls.value_or(QStringList{}).contains(lanUrl); ++attempt) {
        QTest::qWait(1000);
        withLan = TestUtil::await(service.enrichFromHostStatus(*pairing));
    }
    ASSERT_TRUE(withLan.lanUrls.value_or(QStringList{}).contains(lanUrl)) << host.outputSoFar().toStdString();
    ASSERT_TRUE(withLan.lanFingerprint);
    EXPECT_EQ(withLan.lanFingerprint->size(), 64);

    HomeLanPath &path = HomeLanPath::instance();
    service.configureLan(true, withLan.lanFingerprint, withLan.lanUrls.value_or(QStringList{}), withLan.url,
                         withLan.token, [] { return true; }, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return path.isActive(); }, 15000)) << host.outputSoFar().toStdString();
    EXPECT_EQ(path.activeEndpoint(), QUrl(lanUrl));

    // A request to the relay address goes straight to the host.
    const qsizetype relayFrames = relay.received.size();
    ServerHttpClient client;
    const HttpResponse reply =
        TestUtil::await(client.fetch("GET", QUrl(relayUrl + QStringLiteral("/system_stats")),
                                     HttpHeaders{{QStringLiteral("X-Parvel-Token"), token}}, {}, 20000));
    EXPECT_EQ(reply.status, 200) << reply.errorString.toStdString();
    EXPECT_EQ(reply.body, R"({"system":{"os":"posix"}})");
    EXPECT_EQ(comfy.requestCount(QStringLiteral("/system_stats")), 1);
    EXPECT_EQ(relay.received.size(), relayFrames) << "the relay carried nothing";

    service.configureLan(false, std::nullopt, {}, withLan.url, withLan.token, [] { return true; }, {});
    path.resetForTesting();
    (void)QTest::qWaitFor([&] { return !path.isProbeRunning(); }, 10000);

    // The host starts again with a new token (its keys live in memory in test
    // runs): the old pairing gets the changed-pairing sentence.
    ASSERT_TRUE(host.terminate(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relay.hostConnected(); }, 10000));
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.hostConnected(); }, 120000)) << host.outputSoFar().toStdString();
    ASSERT_NE(relay.lastQuery().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), token);
    EXPECT_FALSE(TestUtil::await(service.testConnection(withLan.url, withLan.token, QStringLiteral("lmStudio"))));
    EXPECT_EQ(service.lastError(), QString::fromLatin1(RemoteRelayHttp::kPairingChangedMessage));

    setLoopbackLanAllowedForTesting(false);
    EXPECT_TRUE(host.terminate(30000));
}
