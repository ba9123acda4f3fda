// What the multi-user host tells a caller about others' things, how long a
// sign-in lasts, two devices uploading one file, and what it logs while the
// database is away.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "services/cloud/CloudDocument.h"
#include "support/TestUtil.h"

#include "PgConnection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// The tokens table holds a token as the hex SHA-256 of its text, so the SQL in these tests can
// find a token's row only through this digest.
QByteArray sessionDigest(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Alice stores one document and one file named "there", and Bob then asks for "there" and for
// "missing" in her area. Both must give him the same code, since a difference would tell him which
// names exist.
TEST(CloudHostSessions, AnotherAccountsThingsAnswerTheSameWhetherTheyExist)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    const QString aliceId = alice->signInAnonymously();
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    bob->signInAnonymously();
    // Both clients use this same path with Alice's id in it, so who is signed in is the only
    // difference between their calls.
    const QString items = QStringLiteral("users/") + aliceId + QStringLiteral("/items");
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("there"), {{"n", 1}}, false)), u"ok");
    const QString folder = QStringLiteral("backups/") + aliceId + QStringLiteral("/");
    ASSERT_EQ(codeOf(alice->uploadBytes(folder + QStringLiteral("there.enc.gz"), "data",
                                        QStringLiteral("application/octet-stream"), {})),
              u"ok");

    for (const char *id : {"there", "missing"}) {
        const QString doc = QString::fromLatin1(id);
        // Alice gets not-found for the same update of "missing" further down, so for Bob the
        // permission has to be decided before existence shows in the answer.
        EXPECT_EQ(codeOf(bob->updateDocument(items, doc, {{"n", 2}})), u"permission-denied") << id;
        const QString file = folder + doc + QStringLiteral(".enc.gz");
        // File calls refuse with "unauthorized", where document calls say "permission-denied".
        EXPECT_EQ(codeOf(bob->downloadBytes(file, 100)), u"unauthorized") << id;
        EXPECT_EQ(codeOf(bob->downloadUrl(file)), u"unauthorized") << id;
        EXPECT_EQ(codeOf(bob->deleteFile(file)), u"unauthorized") << id;
    }
    // The owner still learns what is not there.
    EXPECT_EQ(codeOf(alice->updateDocument(items, QStringLiteral("missing"), {{"n", 2}})), u"not-found");
    EXPECT_EQ(codeOf(alice->downloadBytes(folder + QStringLiteral("missing.enc.gz"), 100)), u"object-not-found");
    EXPECT_EQ(codeOf(alice->deleteFile(folder + QStringLiteral("missing.enc.gz"))), u"object-not-found");
    // Bob tried to write 2 into "there"; the value 1 shows that his refused update left no trace.
    EXPECT_EQ(TestUtil::await(alice->getDocument(items, QStringLiteral("there")))->data.value("n", 0), 1);
}

// Three stages share one account: a guest whose token is far past the age limit, the same account
// with a password at both sides of the limit, and then a sign-out that ends all its tokens at
// once.
TEST(CloudHostSessions, ARefreshedSignInKeepsItsAgeAndSignOutEverywhereEndsEveryToken)
{
    CloudHostFixture host;
    const quint16 port = host.host->port();
    std::unique_ptr<RemoteCloudBackend> phone = host.client();
    const QString uid = phone->signInAnonymously();
    const QString guestToken = phone->currentIdToken().value_or(QString());
    // A direct connection to the host's own database lets the test move a sign-in's start into the
    // past instead of waiting for it to age.
    PgConnection database(host.conninfo);
    // Makes the token's sign-in look ms milliseconds old. With kSessionMaxAgeMs + 1000, for
    // example, it started one second too early to be refreshed.
    const auto age = [&](const QString &token, qint64 ms) {
        database.exec("UPDATE tokens SET started_at = $2 WHERE digest = $1",
                      {sessionDigest(token), QByteArray::number(QDateTime::currentMSecsSinceEpoch() - ms)});
    };
    const auto refresh = [&](const QString &token) {
        return RawHostClient::request(port, "POST", "/v1/auth/refresh", RawHostClient::bearer(token), "{}");
    };
    // A guest has no other way back to its data: its sign-in does not age.
    age(guestToken, CloudHostServer::kSessionMaxAgeMs + 1000);
    const RawHostClient::Answer guestRefresh = refresh(guestToken);
    ASSERT_EQ(guestRefresh.status, 200);
    // The refresh hands out a new token, and the sign-up below has to carry that one, because a
    // refresh revokes the token it was made with.
    const QString guestNow = QString::fromStdString(guestRefresh.json().value("token", std::string()));

    // With a password: refreshed tokens keep the sign-in's age, and past the
    // longest a sign-in lasts the next refresh fails.
    const QByteArray signUp = R"({"email":"ada@example.org","password":"secret1"})";
    // Signing up with the guest's token turns the guest into the account, so uid stays valid for
    // the paths used at the end.
    ASSERT_EQ(RawHostClient::request(port, "POST", "/v1/auth/signup", RawHostClient::bearer(guestNow), signUp).status,
              200);
    std::unique_ptr<RemoteCloudBackend> laptop = host.client();
    TestUtil::await(laptop->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    const QString laptopToken = laptop->currentIdToken().value_or(QString());
    // One minute short of the limit leaves room for a slow run: the refresh that follows still
    // falls inside the allowed age.
    age(laptopToken, CloudHostServer::kSessionMaxAgeMs - 60000);
    const RawHostClient::Answer once = refresh(laptopToken);
    ASSERT_EQ(once.status, 200);
    const QString refreshed = QString::fromStdString(once.json().value("token", std::string()));
    // The refreshed token has a row of its own under its own digest, so it is this row that has to
    // be moved past the limit.
    age(refreshed, CloudHostServer::kSessionMaxAgeMs + 1000);
    EXPECT_EQ(refresh(refreshed).status, 401);
    // The refused refresh also removes the expired token's row; it does not merely answer 401.
    EXPECT_EQ(database.exec("SELECT count(*) FROM tokens WHERE digest = $1", {sessionDigest(refreshed)}).int64(0, 0),
              0);

    // Signed out everywhere: every token of the account ends, and so do its
    // live watches on other devices.
    std::unique_ptr<RemoteCloudBackend> tablet = host.client();
    TestUtil::await(tablet->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    std::unique_ptr<RemoteCloudBackend> desk = host.client();
    TestUtil::await(desk->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    ASSERT_EQ(codeOf(desk->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    std::unique_ptr<CloudLiveQuery> live(desk->watchQuery(CloudQuery{.collection = items}, nullptr));
    QSignalSpy changed(live.get(), &CloudLiveQuery::changed);
    // The first change shows that the watch is running. Without this wait, the count of zero
    // checked below could be reached before any watch had started.
    ASSERT_TRUE(changed.wait(15000));
    const QString tabletToken = tablet->currentIdToken().value_or(QString());
    const QString deskToken = desk->currentIdToken().value_or(QString());
    // The tablet asks for the sign-out while the watch belongs to the desk, so the request has to
    // reach beyond the token that made it.
    ASSERT_EQ(RawHostClient::request(port, "POST", "/v1/auth/signout", RawHostClient::bearer(tabletToken),
                                     R"({"everywhere":true})")
                  .status,
              200);
    // The watch may end after the sign-out has been answered, so the count is polled while events
    // go on being handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->liveWatchCount() == 0; }, 15000));
    // A refresh serves as the probe here: a token that has ended answers 401.
    for (const QString &token : {tabletToken, deskToken})
        EXPECT_EQ(refresh(token).status, 401);
    // Counting by uid rather than by digest also covers tokens the test no longer holds.
    EXPECT_EQ(database.exec("SELECT count(*) FROM tokens WHERE uid = $1", {uid.toUtf8()}).int64(0, 0), 0);
}

// Sends one piece of an upload in parts. The offset is where the piece begins in the whole file
// and the total is the file's full size, so "XYZ" at 0 of 6 followed by "UVW" at 3 of 6 completes
// it. The upload id tells apart two uploads to the same path.
RawHostClient::Answer sessionPiece(const CloudHostFixture &host, const QString &token, const QByteArray &path,
                                   const QByteArray &upload, const QByteArray &offset, const QByteArray &total,
                                   const QByteArray &bytes)
{
    RawHostClient::Headers headers{{"Authorization", "Bearer " + token.toLatin1()},
                                   {"Content-Type", "application/octet-stream"},
                                   {"X-Parvel-Path", path},
                                   {"X-Parvel-Offset", offset},
                                   {"X-Parvel-Total", total},
                                   {"X-Parvel-Upload", upload}};
    return RawHostClient::request(host.host->port(), "POST", "/v1/files/upload", headers, bytes);
}

TEST(CloudHostSessions, AnUploadStartedAgainTakesOverAndTheOneItReplacedIsTold)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString token = client->currentIdToken().value_or(QString());
    const QByteArray path = "backups/" + uid.toLatin1() + "/1.enc.gz";
    // An unfinished upload shows as a .part file in the host's files folder: one while an upload
    // is open, none once it is complete.
    const auto parts = [&] { return QDir(host.filesFolder).entryList({QStringLiteral("*.part")}, QDir::Files); };
    // Three bytes of six keep this upload open, so the next one meets it unfinished.
    ASSERT_EQ(sessionPiece(host, token, path, "phone", "0", "6", "abc").status, 200);
    // The same account starting again (a new id) takes the place over at
    // once; the upload it replaced is told and mixes nothing in.
    ASSERT_EQ(sessionPiece(host, token, path, "laptop", "0", "6", "XYZ").status, 200);
    // Offset 3 is just where the first upload would go on, so only its upload id can be the reason
    // for the refusal.
    const RawHostClient::Answer replaced = sessionPiece(host, token, path, "phone", "3", "6", "def");
    EXPECT_EQ(replaced.status, 409);
    EXPECT_EQ(replaced.code(), "aborted");
    EXPECT_EQ(parts().size(), 1) << "the replaced upload's bytes are dropped";
    ASSERT_EQ(sessionPiece(host, token, path, "laptop", "3", "6", "UVW").status, 200);
    // The content comes from the second upload alone; neither "abc" nor "def" is mixed in.
    EXPECT_EQ(TestUtil::await(client->downloadBytes(QString::fromLatin1(path), 100)), QByteArray("XYZUVW"));
    EXPECT_TRUE(parts().isEmpty());

    // A backup cut short by a host that crashed is sent again by the app,
    // with a new upload id, as soon as the host is back.
    ASSERT_EQ(sessionPiece(host, token, path, "before-the-crash", "0", "6", "abc").status, 200);
    // The open upload has sent three of its six bytes when the host goes, so the new host starts
    // with an unfinished upload for this path.
    host.restartHost();
    // The client goes on with the id and token from before the restart, without a new sign-in.
    std::unique_ptr<RemoteCloudBackend> again = host.resumedClient(uid, token);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(codeOf(again->uploadBytes(QString::fromLatin1(path), "retried",
                                        QStringLiteral("application/octet-stream"), {})),
              u"ok");
    // The retry replaces the finished "XYZUVW" as well as the piece left by the interrupted
    // upload.
    EXPECT_EQ(TestUtil::await(again->downloadBytes(QString::fromLatin1(path), 100)), QByteArray("retried"));
    EXPECT_TRUE(parts().isEmpty());
}

// This is global because a Qt message handler is a plain function and cannot capture a local list.
QStringList g_sessionLines;
// Collects the message without passing it on, so nothing is printed through Qt's log while this
// handler is installed.
void keepSessionLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_sessionLines.append(message);
}

// Twenty reads meet a database that refuses connections. Each caller must be told "unavailable",
// but the log may gain only one failure line for all of them.
TEST(CloudHostSessions, ADatabaseThatIsAwayIsLoggedNowAndThenNotPerRequest)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    ASSERT_EQ(codeOf(client->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    // Cuts the database name out of the connection text: from "host=/x dbname=t1 user=u" the first
    // section gives "t1 user=u" and the second "t1".
    const QString database = host.conninfo.section(QStringLiteral("dbname="), 1).section(u' ', 0, 0);
    // The admin connection goes to the "postgres" database, because one to the test's own database
    // would be cut along with the host's below.
    PgConnection admin(
        QString(host.conninfo)
            .replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QStringLiteral("dbname=postgres")));
    // The database takes no connection, and the host's are cut.
    admin.exec(("ALTER DATABASE " + database + " ALLOW_CONNECTIONS false").toUtf8().constData());
    admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", {database.toUtf8()});
    g_sessionLines.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepSessionLine);
    QStringList codes;
    for (int i = 0; i < 20; ++i)
        codes << codeOf(client->getDocument(items, QStringLiteral("a")));
    // The earlier handler comes back before the checks, so their messages and those of later tests
    // are not swallowed.
    qInstallMessageHandler(before);
    admin.exec(("ALTER DATABASE " + database + " ALLOW_CONNECTIONS true").toUtf8().constData());
    EXPECT_EQ(codes.count(QStringLiteral("unavailable")), 20) << codes.join(u' ').toStdString();
    EXPECT_EQ(g_sessionLines.filter(QStringLiteral("database failure")).size(), 1)
        << g_sessionLines.join(u'\n').toStdString();
    // And it is served again once the database is back.
    EXPECT_EQ(codeOf(client->getDocument(items, QStringLiteral("a"))), u"ok");
}

} // namespace
