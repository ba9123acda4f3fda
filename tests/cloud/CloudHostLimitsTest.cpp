// What the multi-user host refuses before it does any work: failed sign-ins
// past the allowance, bodies past the cap, JSON nested too deep, and a
// caller whose token it never issued.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "services/cloud/CloudDocument.h"
#include "support/TestUtil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

TEST(CloudHostLimits, FailedSignInsAreThrottled)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> owner = host.client();
    owner->signInAnonymously();
    TestUtil::await(owner->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));

    std::unique_ptr<RemoteCloudBackend> guesser = host.client();
    for (int i = 0; i < CloudHostServer::kSignInFailuresAllowed; ++i) {
        EXPECT_EQ(codeOf(guesser->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("guess%1").arg(i))),
                  u"wrong-password")
            << i;
    }
    // Even the right password waits now.
    EXPECT_EQ(codeOf(guesser->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
              u"too-many-requests");
    EXPECT_FALSE(guesser->currentUserId().has_value());
}

TEST(CloudHostLimits, OversizedAndOverNestedRequestsAreRefused)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");

    const json large{{"blob", std::string(CloudHostServer::kMaxJsonBodyBytes + 1, 'x')}};
    EXPECT_EQ(codeOf(client->setDocument(items, QStringLiteral("big"), large, false)), u"resource-exhausted");

    json deep = json::object();
    json *level = &deep;
    for (int i = 0; i < 300; ++i) {
        (*level)["n"] = json::object();
        level = &(*level)["n"];
    }
    EXPECT_EQ(codeOf(client->setDocument(items, QStringLiteral("deep"), json{{"d", deep}}, false)),
              u"invalid-argument");
    EXPECT_FALSE(TestUtil::await(client->getDocument(items, QStringLiteral("deep"))).has_value());

    // A value PostgreSQL cannot hold is the caller's error, not the host's.
    EXPECT_EQ(codeOf(client->setDocument(items, QStringLiteral("nul"), json{{"text", std::string("a\0b", 3)}}, false)),
              u"invalid-argument");
}

// The host's answer to a document read made with the given bearer token.
int statusWithToken(const CloudHostFixture &host, const QByteArray &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(host.url().toString() + QStringLiteral("/v1/docs/get")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(PgCluster::shared().certificateFile()));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = network.post(request, R"({"collection":"themes","id":"x"})");
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(20000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

TEST(CloudHostLimits, OnlyTokensTheHostIssuedAndHasNotRevokedPass)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QByteArray first = client->currentIdToken().value_or(QString()).toLatin1();
    ASSERT_EQ(first.size(), 64) << "32 random bytes";
    EXPECT_EQ(statusWithToken(host, first), 200);
    EXPECT_EQ(statusWithToken(host, QByteArray(64, 'a')), 401);

    // A forced refresh replaces the token; the sign-out revokes the new one.
    TestUtil::await(client->fetchIdToken(true));
    const QByteArray second = client->currentIdToken().value_or(QString()).toLatin1();
    EXPECT_NE(second, first);
    EXPECT_EQ(statusWithToken(host, first), 401);
    TestUtil::await(client->signOutToGuest());
    EXPECT_EQ(statusWithToken(host, second), 401);
    EXPECT_NE(client->currentUserId(), uid);
}

TEST(CloudHostLimits, AnUnreachableHostFailsTheSignInInsteadOfWaiting)
{
    QUrl gone;
    {
        CloudHostFixture host;
        gone = host.url();
    }
    RemoteCloudBackend client(gone, PgCluster::shared().certificateFile());
    client.initializeApp();
    EXPECT_THROW(client.signInAnonymously(), CloudError);
    EXPECT_FALSE(client.currentUserId().has_value());
}

} // namespace
