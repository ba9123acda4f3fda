// Several host processes on one database, as behind a balancer: they start
// together on a new database, share the sign-in throttle and the cap of new
// accounts (which a restart keeps), and a sign-out on one ends the live
// watches on every other.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudHostProcess.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "services/cloud/CloudDocument.h"
#include "support/TestUtil.h"

#include "CloudHostAuth.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// Whether two starting hosts collide while preparing the database depends on timing, so the test
// tries four rounds, each with a new database. PostgreSQL sends a NOTICE when, for instance, a
// CREATE ... IF NOT EXISTS finds the thing already there; none of these may reach the program's
// error output.
TEST(CloudHostsOnOneDatabase, HostsStartedTogetherOnANewDatabaseAllServeAndSayNothingOfWhatExists)
{
    for (int round = 0; round < 4; ++round) {
        const QString database = PgCluster::shared().createDatabase();
        // Both processes are started before either is waited for. Waiting for the first here would
        // let it finish its preparation alone, and nothing would be tested.
        CloudHostProcess first(database);
        CloudHostProcess second(database);
        const quint16 firstPort = first.waitListening();
        const quint16 secondPort = second.waitListening();
        // Port 0 means that the process ended or did not report in time; its error output is then
        // the only clue, so it goes into the message.
        ASSERT_NE(firstPort, 0) << round << ": " << first.standardError().toStdString();
        ASSERT_NE(secondPort, 0) << round << ": " << second.standardError().toStdString();
        // A host may print its port and still end afterwards, so a port alone does not show that
        // it is alive.
        EXPECT_TRUE(first.running() && second.running()) << round;
        for (const CloudHostProcess *host : {&first, &second})
            EXPECT_FALSE(host->standardError().contains("NOTICE"))
                << round << ": " << host->standardError().toStdString();
        // Each serves.
        for (const quint16 port : {firstPort, secondPort})
            EXPECT_EQ(
                RawHostClient::request(port, "POST", "/v1/auth/anonymous", {{"Content-Type", "application/json"}}, "{}")
                    .status,
                200)
                << round;
    }
}

// Three hosts share one database, and wrong passwords for one account are spread over them. The
// allowed failures must be counted once for all hosts, not once for each.
TEST(CloudHostsOnOneDatabase, TheSignInThrottleIsEveryHostsAndOutlastsARestart)
{
    CloudHostFixture fixture;
    std::unique_ptr<CloudHostServer> second = fixture.anotherHost();
    std::unique_ptr<CloudHostServer> third = fixture.anotherHost();
    std::unique_ptr<RemoteCloudBackend> ada = fixture.client();
    ada->signInAnonymously();
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));

    // The sign-ins run at the same time, so a count that is read and then raised in separate steps
    // could let too many through.
    const QStringList codes = fixture.wrongSignInsAtOnce(QStringLiteral("ada@example.org"), 30,
                                                         {fixture.host.get(), second.get(), third.get()});
    // Exactly the allowed number reach the password check. If each host kept its own count, up to
    // three times as many could.
    EXPECT_EQ(codes.count(QStringLiteral("wrong-password")), CloudHostAuth::kSignInFailuresAllowed)
        << codes.join(u' ').toStdString();
    // Together the two counts make 30, which leaves no room for any other answer, such as an
    // internal error.
    EXPECT_EQ(codes.count(QStringLiteral("too-many-requests")), 30 - CloudHostAuth::kSignInFailuresAllowed)
        << codes.join(u' ').toStdString();
    // Locked out on one host is locked out on every host, and after a restart.
    for (const CloudHostServer *host : {fixture.host.get(), second.get(), third.get()}) {
        std::unique_ptr<RemoteCloudBackend> later = fixture.client(host);
        // The password is the right one here, so the refusal comes from the throttle and not from
        // the password check.
        EXPECT_EQ(codeOf(later->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
                  u"too-many-requests");
    }
    // The new host starts without its predecessor's memory, so the lockout it applies has to come
    // from the database.
    fixture.restartHost();
    std::unique_ptr<RemoteCloudBackend> afterRestart = fixture.client();
    EXPECT_EQ(codeOf(afterRestart->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
              u"too-many-requests");
}

// Guests are made in turn on two hosts until the cap for one peer is reached; after that both
// hosts must refuse, and so must a restarted one.
TEST(CloudHostsOnOneDatabase, TheCapOfNewAccountsIsEveryHostsAndOutlastsARestart)
{
    CloudHostFixture fixture;
    std::unique_ptr<CloudHostServer> second = fixture.anotherHost();
    const QHostAddress busy(QStringLiteral("127.0.0.2"));
    const auto guest = [&](const CloudHostServer &host) {
        return RawHostClient::request(host.port(), "POST", "/v1/auth/anonymous", {{"Content-Type", "application/json"}},
                                      "{}", busy);
    };
    // Even numbers go to the first host and odd ones to the second. Each host sees only about half
    // of the cap, so the refusals below need a shared count.
    for (int i = 0; i < CloudHostAuth::kGuestsPerPeer; ++i)
        ASSERT_EQ(guest(i % 2 ? *second : *fixture.host).status, 200) << i;
    EXPECT_EQ(guest(*second).code(), "too-many-requests");
    EXPECT_EQ(guest(*fixture.host).code(), "too-many-requests");
    fixture.restartHost();
    EXPECT_EQ(guest(*fixture.host).code(), "too-many-requests");
    EXPECT_EQ(guest(*fixture.host).status, 429);
}

// A watch runs on the first host while its token is ended through the second. The first host must
// learn of it and close the watch, though it never received the request itself.
TEST(CloudHostsOnOneDatabase, ASignOutOnOneHostEndsTheWatchesOnAnother)
{
    CloudHostFixture fixture;
    std::unique_ptr<CloudHostServer> other = fixture.anotherHost();
    std::unique_ptr<RemoteCloudBackend> writer = fixture.client();
    const QString uid = writer->signInAnonymously();
    // The guest becomes Ada's account and keeps its uid, so readers who sign in as Ada may watch
    // the items path built from it.
    TestUtil::await(writer->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    ASSERT_EQ(codeOf(writer->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    const quint16 otherPort = other->port();

    const struct {
        const char *what;
        // Ends, through the other host, the token the watch runs with.
        std::function<void(const QString &token)> end;
    } cases[] = {
        {"signed out",
         [&](const QString &token) {
             // Without "everywhere" in the body, the sign-out ends just the token it is sent with,
             // which is the one the watch runs with.
             EXPECT_EQ(RawHostClient::request(otherPort, "POST", "/v1/auth/signout", RawHostClient::bearer(token), "{}")
                           .status,
                       200);
         }},
        {"refreshed (the old token is revoked)",
         [&](const QString &token) {
             // The refresh goes straight to the other host, so the reader's client does not hear
             // of the new token and its watch still stands on the old one.
             EXPECT_EQ(RawHostClient::request(otherPort, "POST", "/v1/auth/refresh", RawHostClient::bearer(token), "{}")
                           .status,
                       200);
         }},
        {"signed out everywhere from another device",
         [&](const QString &) {
             // This case ignores the watch's token: another device signs in through the other host
             // and ends all of the account's sign-ins with a token of its own.
             std::unique_ptr<RemoteCloudBackend> device = fixture.client(other.get());
             TestUtil::await(device->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
             EXPECT_EQ(RawHostClient::request(otherPort, "POST", "/v1/auth/signout",
                                              RawHostClient::bearer(device->currentIdToken().value_or(QString())),
                                              R"({"everywhere":true})")
                           .status,
                       200);
         }},
    };
    // Each round needs a new reader, because the round before ended its reader's token.
    for (const auto &c : cases) {
        std::unique_ptr<RemoteCloudBackend> reader = fixture.client();
        TestUtil::await(reader->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
        std::unique_ptr<CloudLiveQuery> watch(reader->watchQuery(CloudQuery{.collection = items}, nullptr));
        QSignalSpy changed(watch.get(), &CloudLiveQuery::changed);
        // The first change proves that the watch is up before the token is ended.
        ASSERT_TRUE(changed.wait(15000)) << c.what;
        // Exactly one also shows that no watch of an earlier round is left to blur the count.
        ASSERT_EQ(fixture.host->liveWatchCount(), 1) << c.what;

        c.end(reader->currentIdToken().value_or(QString()));
        // Nothing in the collection changes: the other host's word alone ends it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.host->liveWatchCount() == 0; }, 15000)) << c.what;
    }
}

} // namespace
