// The real host process with sharing on in its stored preferences: it resumes
// sharing at start, registers with a relay (a fake one on 127.0.0.1), its tray
// tooltip follows the relay, and a phone's request through the relay reaches
// the image server it shares (a fake one on 127.0.0.1) with the session's
// token only.
#include "support/FakeHttpServer.h"
#include "support/FakeRelay.h"
#include "support/HostProcess.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

namespace
{

struct SharingPhoneReply {
    int status = 0;
    QByteArray body;
};

SharingPhoneReply sharingPhoneGet(const QString &url, const QString &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("X-Parvel-Token", token.toUtf8());
    QNetworkReply *reply = network.get(request);
    EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000));
    SharingPhoneReply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return out;
}

TEST(HostSharing, StoredSharingResumesAtStartAndServesPhonesThroughTheRelay)
{
    FakeRelay relay;
    ASSERT_TRUE(relay.listen());
    FakeHttpServer comfy;
    ASSERT_TRUE(comfy.listen());
    comfy.route("GET", QStringLiteral("/system_stats"), FakeHttpServer::Response::json(R"({"system":{"os":"posix"}})"));

    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    host.environment().insert(QStringLiteral("PARVEL_RELAY_URL"), relay.wsUrl());
    host.environment().insert(QStringLiteral("PARVEL_REPORT_TRAY"), QStringLiteral("1"));
    // Only the shared image server; nothing that reaches the system bus or
    // starts a model.
    ASSERT_TRUE(host.shareOnly(comfy.port()));
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.hostConnected(); }, 120000)) << host.outputSoFar().toStdString();
    EXPECT_EQ(relay.lastPath(), QStringLiteral("/ws"));
    const QString session = relay.lastQuery().queryItemValue(QStringLiteral("session"));
    const QString token = relay.lastQuery().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    ASSERT_FALSE(session.isEmpty());
    ASSERT_FALSE(token.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return host.outputSoFar().contains(QStringLiteral("tray tooltip: Parvel Zudu — Sharing with phone")); },
        30000))
        << host.outputSoFar().toStdString();

    const QString base = relay.phoneBase() + QStringLiteral("/s/") + session;
    const SharingPhoneReply ok = sharingPhoneGet(base + QStringLiteral("/system_stats"), token);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"system":{"os":"posix"}})");
    EXPECT_EQ(comfy.requestCount(QStringLiteral("/system_stats")), 1);
    EXPECT_EQ(sharingPhoneGet(base + QStringLiteral("/system_stats"), QStringLiteral("wrong")).status, 401);
    EXPECT_EQ(comfy.requestCount(QStringLiteral("/system_stats")), 1);

    ASSERT_TRUE(host.terminate(30000));
    // The tooltip said "connecting" before the relay answered.
    const QString out = host.standardOutput();
    const qsizetype connecting = out.indexOf(QStringLiteral("tray tooltip: Parvel Zudu — Connecting…"));
    const qsizetype sharing = out.indexOf(QStringLiteral("tray tooltip: Parvel Zudu — Sharing with phone"));
    EXPECT_GE(connecting, 0) << out.toStdString();
    EXPECT_LT(connecting, sharing) << out.toStdString();
}

} // namespace
