// What the multi-user host refuses before it does any work: failed sign-ins
// past the allowance, bodies past the cap, JSON nested too deep, and a
// caller whose token it never issued.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudRules.h"
#include "support/TestUtil.h"

#include "CloudHostAuth.h"
#include "CloudHostObjects.h"
#include "PgConnection.h"

#include <QDateTime>
#include <QDir>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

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
    for (int i = 0; i < CloudHostAuth::kSignInFailuresAllowed; ++i) {
        // Each guess differs and none equals the real password. All of the allowed failures must
        // still be answered as wrong passwords, so the throttle may only start with the attempt
        // after them.
        EXPECT_EQ(codeOf(guesser->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("guess%1").arg(i))),
                  u"wrong-password")
            << i;
    }
    // Even the right password waits now.
    EXPECT_EQ(codeOf(guesser->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
              u"too-many-requests");
    // The guesser never signed in as a guest, so an id here could only come from one of the
    // refused attempts.
    EXPECT_FALSE(guesser->currentUserId().has_value());
}

TEST(CloudHostLimits, OversizedAndOverNestedRequestsAreRefused)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");

    // The string alone is one byte over the cap, so the body is too large whatever the JSON around
    // it adds.
    const json large{{"blob", std::string(CloudHostServer::kMaxJsonBodyBytes + 1, 'x')}};
    EXPECT_EQ(codeOf(client->setDocument(items, QStringLiteral("big"), large, false)), u"resource-exhausted");

    json deep = json::object();
    // level points at the innermost object and moves into each new child, so the loop builds a
    // chain and not 300 siblings. The root and the wrapping "d" object below bring the nesting to
    // 302 objects. The pointer stays good because a parent gets no second key after its child is
    // made.
    json *level = &deep;
    for (int i = 0; i < 300; ++i) {
        (*level)["n"] = json::object();
        level = &(*level)["n"];
    }
    EXPECT_EQ(codeOf(client->setDocument(items, QStringLiteral("deep"), json{{"d", deep}}, false)),
              u"invalid-argument");
    // The refusal must come before the write, so the document may not exist afterwards.
    EXPECT_FALSE(TestUtil::await(client->getDocument(items, QStringLiteral("deep"))).has_value());

    // A value PostgreSQL cannot hold is the caller's error, not the host's.
    EXPECT_EQ(codeOf(client->setDocument(items, QStringLiteral("nul"), json{{"text", std::string("a\0b", 3)}}, false)),
              u"invalid-argument");
}

// The host's answer to a document read made with the given bearer token.
int statusWithToken(const CloudHostFixture &host, const QByteArray &token)
{
    // The request bypasses RemoteCloudBackend so that a token the client no longer holds, or never
    // held, can be sent.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(host.url().toString() + QStringLiteral("/v1/docs/get")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The host's certificate is checked against the test cluster's own one. Without it the
    // handshake would fail and no HTTP status would ever arrive.
    tls.setCaCertificates(QSslCertificate::fromPath(PgCluster::shared().certificateFile()));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = network.post(request, R"({"collection":"themes","id":"x"})");
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(20000);
    // If no answer came within the wait, the attribute is unset and toInt gives 0, which matches
    // neither 200 nor 401, so the calling test fails.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

TEST(CloudHostLimits, OnlyTokensTheHostIssuedAndHasNotRevokedPass)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    // The token is copied now because the client's current one changes with the refresh below.
    const QByteArray first = client->currentIdToken().value_or(QString()).toLatin1();
    ASSERT_EQ(first.size(), 64) << "32 random bytes";
    // A live token must pass first, which shows that the 401s further down come from the token and
    // not from the hand-made request.
    EXPECT_EQ(statusWithToken(host, first), 200);
    // This token has the right length but was never handed out, so length alone must not let it
    // in.
    EXPECT_EQ(statusWithToken(host, QByteArray(64, 'a')), 401);

    // A forced refresh replaces the token; the sign-out revokes the new one.
    TestUtil::await(client->fetchIdToken(true));
    const QByteArray second = client->currentIdToken().value_or(QString()).toLatin1();
    EXPECT_NE(second, first);
    EXPECT_EQ(statusWithToken(host, first), 401);
    TestUtil::await(client->signOutToGuest());
    EXPECT_EQ(statusWithToken(host, second), 401);
    // The guest after the sign-out must not be the earlier one, whose id would give back its data.
    EXPECT_NE(client->currentUserId(), uid);
}

// One piece of an upload sent by hand.
RawHostClient::Answer uploadPiece(const CloudHostFixture &host, const QString &token, const QByteArray &path,
                                  const QByteArray &offset, const QByteArray &total, const QByteArray &bytes,
                                  const QByteArray &type = "image/png")
{
    // Offset and total are passed as text and independently of the bytes, so a caller can claim a
    // position or size that does not match what it sends.
    RawHostClient::Headers headers{{"Authorization", "Bearer " + token.toLatin1()},
                                   {"Content-Type", type},
                                   {"X-Parvel-Path", path},
                                   {"X-Parvel-Offset", offset},
                                   {"X-Parvel-Total", total}};
    return RawHostClient::request(host.host->port(), "POST", "/v1/files/upload", headers, bytes);
}

QStringList partFiles(const CloudHostFixture &host)
{
    // An upload under way shows as one .part file directly in the files folder; subfolders are not
    // searched.
    return QDir(host.filesFolder).entryList({QStringLiteral("*.part")}, QDir::Files);
}

TEST(CloudHostLimits, UploadPiecesThatCannotBeStoredAreRefusedAndLeaveNothing)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString token = client->currentIdToken().value_or(QString());
    const QByteArray photo = "feature_requests/" + uid.toLatin1() + "/request_1/1_0.png";
    // The run of x alone is as long as the limit, so the folder before it and the ending after it
    // put the path past it.
    const QByteArray tooLong = "feature_requests/" + uid.toLatin1() + "/request_1/" +
                               QByteArray(CloudHostObjects::kMaxObjectPathBytes, 'x') + ".png";
    // In the first row 9223372036854775800 plus 14 bytes is 9223372036854775814, beyond the signed
    // maximum of 9223372036854775807. A plain "offset + size <= total" could wrap to a negative
    // number and pass. The next two rows fail in ordinary numbers: 10 is past 5, and 0 + 3 is past
    // 2. The %00 stands for a zero byte once the path is percent-decoded.
    const struct {
        const char *what;
        QByteArray path, offset, total, bytes;
    } refused[] = {
        // The offset plus the piece would overflow a signed 64-bit sum.
        {"an offset near the largest number", photo, "9223372036854775800", "9223372036854775807", "abcdefghijklmn"},
        {"an offset past the total", photo, "10", "5", "abc"},
        {"a piece past the total", photo, "0", "2", "abc"},
        {"a NUL in the path", "feature_requests/" + uid.toLatin1() + "/request_1/1%000.png", "0", "3", "abc"},
        {"an over-long path", tooLong, "0", "3", "abc"},
    };
    for (const auto &c : refused) {
        const RawHostClient::Answer answer = uploadPiece(host, token, c.path, c.offset, c.total, c.bytes);
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_EQ(answer.code(), "invalid-argument") << c.what;
    }
    // Three of the rows start at offset 0, where a valid piece would open a new .part file, so the
    // checks must run before that file is made.
    EXPECT_TRUE(partFiles(host).isEmpty());
}

TEST(CloudHostLimits, ARefusedPieceDropsWhatItsUploadStoredSoFar)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString token = client->currentIdToken().value_or(QString());
    const QByteArray photo = "feature_requests/" + uid.toLatin1() + "/request_1/1_0.png";
    // A piece that lost its place, or an upload whose total the rules refuse
    // once started.
    ASSERT_EQ(uploadPiece(host, token, photo, "0", "6", "abc").status, 200);
    ASSERT_EQ(partFiles(host).size(), 1);
    // Three bytes are stored, so the next piece must start at 3. Offset 4 would leave a hole, and
    // the whole upload is dropped, not just this piece.
    EXPECT_EQ(uploadPiece(host, token, photo, "4", "6", "ef").code(), "aborted");
    EXPECT_TRUE(partFiles(host).isEmpty());
    ASSERT_EQ(uploadPiece(host, token, photo, "0", "6", "abc").status, 200);
    const QByteArray huge = QByteArray::number(CloudRules::kMaxPhotoBytes + 1);
    // The offset is the right one this time, so only the changed total can cause the refusal. It
    // must be judged on later pieces as well as on the first.
    EXPECT_EQ(uploadPiece(host, token, photo, "3", huge, "def").status, 403);
    EXPECT_TRUE(partFiles(host).isEmpty());
    EXPECT_EQ(codeOf(client->downloadBytes(QString::fromLatin1(photo), 100)), u"object-not-found");
}

TEST(CloudHostLimits, AnAccountsFilesStayWithinItsQuota)
{
    CloudHostFixture host(json::object(), [](CloudHostServer::Config &config) { config.storageQuotaBytes = 1000; });
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString token = client->currentIdToken().value_or(QString());
    const QString scope = QStringLiteral("feature_requests/") + uid + QStringLiteral("/request_1/");
    const QString type = QStringLiteral("image/png");
    EXPECT_EQ(codeOf(client->uploadBytes(scope + QStringLiteral("1.png"), QByteArray(600, 'a'), type, {})), u"ok");
    // 600 stored plus 600 new makes 1200, over the quota of 1000.
    EXPECT_EQ(codeOf(client->uploadBytes(scope + QStringLiteral("2.png"), QByteArray(600, 'b'), type, {})),
              u"resource-exhausted");
    // The new 900 bytes take the place of the old 600. Adding both would give 1500, and counting
    // the refused 2.png would also go over.
    EXPECT_EQ(codeOf(client->uploadBytes(scope + QStringLiteral("1.png"), QByteArray(900, 'c'), type, {})), u"ok")
        << "a replaced object counts once";
    // An upload under way holds its place too.
    ASSERT_EQ(codeOf(client->deleteFile(scope + QStringLiteral("1.png"))), u"ok");
    // Only 3 bytes are sent, but the declared total of 800 is what counts against the quota from
    // the first piece on.
    ASSERT_EQ(uploadPiece(host, token, (scope + QStringLiteral("3.png")).toLatin1(), "0", "800", "abc").status, 200);
    // 800 held plus 300 is 1100 and is refused, while 800 plus 200 below is exactly 1000 and
    // passes, so the quota itself may be reached.
    EXPECT_EQ(codeOf(client->uploadBytes(scope + QStringLiteral("4.png"), QByteArray(300, 'd'), type, {})),
              u"resource-exhausted");
    EXPECT_EQ(codeOf(client->uploadBytes(scope + QStringLiteral("4.png"), QByteArray(200, 'd'), type, {})), u"ok");
}

TEST(CloudHostLimits, AnAccountsDocumentsStayWithinItsQuota)
{
    CloudHostFixture host(json::object(), [](CloudHostServer::Config &config) { config.documentQuotaBytes = 10000; });
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString notes = QStringLiteral("users/") + uid + QStringLiteral("/notes");
    // The text is the bulk of the document but not all of it, so the sizes below keep a margin to
    // the quota of 10000 instead of hitting it exactly.
    const auto note = [](int bytes) { return json{{"text", std::string(std::size_t(bytes), 'n')}}; };
    EXPECT_EQ(codeOf(client->setDocument(notes, QStringLiteral("a"), note(6000), false)), u"ok");
    // About 12000 bytes together, although either document would fit alone.
    EXPECT_EQ(codeOf(client->setDocument(notes, QStringLiteral("b"), note(6000), false)), u"resource-exhausted");
    EXPECT_FALSE(TestUtil::await(client->getDocument(notes, QStringLiteral("b"))).has_value());
    EXPECT_EQ(codeOf(client->setDocument(notes, QStringLiteral("a"), note(9000), false)), u"ok")
        << "a replaced document counts once";
    // Shrinking is always allowed, and a deletion makes room.
    EXPECT_EQ(codeOf(client->setDocument(notes, QStringLiteral("a"), note(3000), false)), u"ok");
    // The same write that was refused above now fits, since 3000 and 6000 make about 9000.
    EXPECT_EQ(codeOf(client->setDocument(notes, QStringLiteral("b"), note(6000), false)), u"ok");
    EXPECT_EQ(codeOf(client->deleteDocument(notes, QStringLiteral("a"))), u"ok");
    // With "a" gone, 6000 and 3500 make about 9500. Had its 3000 still been counted, the sum would
    // be 12500.
    EXPECT_EQ(codeOf(client->setDocument(notes, QStringLiteral("c"), note(3500), false)), u"ok");
    // Another account has room of its own.
    std::unique_ptr<RemoteCloudBackend> other = host.client();
    const QString otherId = other->signInAnonymously();
    EXPECT_EQ(codeOf(other->setDocument(QStringLiteral("users/") + otherId + QStringLiteral("/notes"),
                                        QStringLiteral("a"), note(9000), false)),
              u"ok");
}

TEST(CloudHostLimits, UploadsNobodyFinishedAreDroppedAtTheNextStart)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QByteArray photo = "feature_requests/" + uid.toLatin1() + "/request_1/1_0.png";
    ASSERT_EQ(uploadPiece(host, client->currentIdToken().value_or(QString()), photo, "0", "6", "abc").status, 200);
    ASSERT_EQ(partFiles(host).size(), 1);
    // Left a day ago.
    PgConnection database(host.conninfo);
    // The row is set one second past the stale age, so the upload counts as abandoned without the
    // test waiting.
    database.exec("UPDATE uploads SET updated_at = $1",
                  {QByteArray::number(QDateTime::currentMSecsSinceEpoch() - CloudHostObjects::kStaleUploadMs - 1000)});
    host.restartHost();
    // The clean-up may still be running when restartHost returns, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return partFiles(host).isEmpty(); }, 15000));
    // This is read once, without waiting, so the row must be gone no later than the file.
    EXPECT_EQ(database.exec("SELECT count(*) FROM uploads").int64(0, 0), 0);
}

TEST(CloudHostLimits, AnUnreachableHostFailsTheSignInInsteadOfWaiting)
{
    QUrl gone;
    {
        CloudHostFixture host;
        // The address is copied out before the fixture goes out of scope, which leaves a
        // well-formed URL with no host behind it.
        gone = host.url();
    }
    RemoteCloudBackend client(gone, PgCluster::shared().certificateFile());
    client.initializeApp();
    // signInAnonymously returns the id directly, so a failure can only reach the caller as an
    // exception.
    EXPECT_THROW(client.signInAnonymously(), CloudError);
    EXPECT_FALSE(client.currentUserId().has_value());
}

} // namespace
