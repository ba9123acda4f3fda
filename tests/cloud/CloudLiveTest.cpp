// Live queries through the multi-user host: a change one client commits
// reaches another client's open query over the host's WebSocket, reads stay
// subject to the access rules, and a query the app drops stops at the host.
// Also: one request stuck behind a slow statement holds up no other.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "providers/ThemeProvider.h"
#include "services/cloud/CloudDocument.h"
#include "support/TestUtil.h"

#include "PgConnection.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// The ids of the latest result a live query delivered.
QStringList liveIds(const QSignalSpy &spy)
{
    QStringList out;
    if (spy.isEmpty()) return out;
    for (const CloudDocument &document : spy.last().at(0).value<QList<CloudDocument>>()) {
        out << document.id;
    }
    return out;
}

bool waitForIds(QSignalSpy &spy, const QStringList &expected)
{
    for (int i = 0; i < 50 && liveIds(spy) != expected; ++i) {
        spy.wait(200);
    }
    return liveIds(spy) == expected;
}

json themeOf(const QString &uid, const QString &id, int downloads)
{
    json theme = ThemeProvider::builtInThemes().at(1).toJson();
    theme["id"] = id.toStdString();
    theme["uploadedBy"] = uid.toStdString();
    theme["downloadCount"] = downloads;
    return theme;
}

QCoro::Task<void> noteDone(QCoro::Task<void> task, bool *done, QString *code)
{
    *code = co_await CloudTestSupport::codeOfTask(std::move(task));
    *done = true;
}

TEST(CloudLive, AnotherClientsChangesReachAnOpenQuery)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    const QString aliceId = alice->signInAnonymously();
    const QString bobId = bob->signInAnonymously();
    const QString dusk = aliceId + QStringLiteral("__dusk");
    const QString dawn = aliceId + QStringLiteral("__dawn");
    ASSERT_EQ(codeOf(alice->setDocument(QStringLiteral("themes"), dusk, themeOf(aliceId, dusk, 0), false)), u"ok");

    CloudQuery popular{.collection = QStringLiteral("themes"), .orderBy = QStringLiteral("downloadCount")};
    popular.descending = true;
    std::unique_ptr<CloudLiveQuery> live(bob->watchQuery(popular, nullptr));
    QSignalSpy changed(live.get(), &CloudLiveQuery::changed);
    QSignalSpy failed(live.get(), &CloudLiveQuery::failed);
    // The whole result at once, then again after each change, by either client.
    EXPECT_TRUE(waitForIds(changed, {dusk}));
    ASSERT_EQ(codeOf(alice->setDocument(QStringLiteral("themes"), dawn, themeOf(aliceId, dawn, 0), false)), u"ok");
    EXPECT_TRUE(waitForIds(changed, {dawn, dusk}));
    ASSERT_EQ(codeOf(bob->incrementField(QStringLiteral("themes"), dusk, QStringLiteral("downloadCount"), 1)), u"ok");
    EXPECT_TRUE(waitForIds(changed, {dusk, dawn}));
    EXPECT_EQ(changed.last().at(0).value<QList<CloudDocument>>().first().data.value("downloadCount", 0), 1);
    ASSERT_EQ(codeOf(alice->deleteDocument(QStringLiteral("themes"), dusk)), u"ok");
    EXPECT_TRUE(waitForIds(changed, {dawn}));

    // A change in another collection sends nothing.
    const int before = int(changed.size());
    ASSERT_EQ(codeOf(bob->setDocument(QStringLiteral("users/") + bobId + QStringLiteral("/items"), QStringLiteral("x"),
                                      {{"n", 1}}, false)),
              u"ok");
    ASSERT_EQ(codeOf(alice->setDocument(QStringLiteral("themes"), dusk, themeOf(aliceId, dusk, 0), false)), u"ok");
    EXPECT_TRUE(waitForIds(changed, {dawn, dusk}));
    EXPECT_EQ(int(changed.size()), before + 1);
    EXPECT_TRUE(failed.isEmpty());
}

TEST(CloudLive, WatchesAreReadAsTheirCallerAndEndWhenDropped)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    const QString aliceId = alice->signInAnonymously();
    bob->signInAnonymously();
    const QString items = QStringLiteral("users/") + aliceId + QStringLiteral("/items");

    std::unique_ptr<CloudLiveQuery> prying(bob->watchQuery(CloudQuery{.collection = items}, nullptr));
    QSignalSpy refused(prying.get(), &CloudLiveQuery::failed);
    QSignalSpy leaked(prying.get(), &CloudLiveQuery::changed);
    ASSERT_TRUE(refused.wait(10000));
    EXPECT_EQ(refused.first().at(0).toString(), u"permission-denied");

    auto *own = alice->watchQuery(CloudQuery{.collection = items}, nullptr);
    QSignalSpy changed(own, &CloudLiveQuery::changed);
    EXPECT_TRUE(changed.wait(10000));
    EXPECT_TRUE(liveIds(changed).isEmpty());
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    EXPECT_TRUE(waitForIds(changed, {QStringLiteral("a")}));
    EXPECT_TRUE(leaked.isEmpty());

    // Dropped by the app, the watch ends at the host too.
    EXPECT_EQ(host.host->liveWatchCount(), 1);
    delete own;
    for (int i = 0; i < 50 && host.host->liveWatchCount() != 0; ++i) {
        QTest::qWait(100);
    }
    EXPECT_EQ(host.host->liveWatchCount(), 0);
}

TEST(CloudHostWorkers, ASlowStatementHoldsUpNoOtherRequest)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    const QString aliceId = alice->signInAnonymously();
    const QString items = QStringLiteral("users/") + aliceId + QStringLiteral("/items");
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("b"), {{"n", 1}}, false)), u"ok");

    // Another session holds the row, so the next write of it waits in the
    // database (the server ends that session after 20 s at most).
    PgConnection holder(host.conninfo);
    holder.execScript("SET idle_in_transaction_session_timeout = '20s'");
    holder.execScript("BEGIN");
    holder.exec("SELECT 1 FROM documents WHERE collection = $1 AND id = 'a' FOR UPDATE", {items.toUtf8()});

    bool slowDone = false;
    QString slowCode;
    QCoro::Task<void> slow =
        noteDone(alice->setDocument(items, QStringLiteral("a"), {{"n", 2}}, false), &slowDone, &slowCode);

    // Meanwhile a new client signs in, reads and writes.
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    const QString bobId = bob->signInAnonymously();
    const QString bobItems = QStringLiteral("users/") + bobId + QStringLiteral("/items");
    EXPECT_EQ(codeOf(bob->setDocument(bobItems, QStringLiteral("c"), {{"n", 1}}, false)), u"ok");
    const auto b = TestUtil::await(alice->getDocument(items, QStringLiteral("b")));
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(slowDone);

    holder.execScript("COMMIT");
    TestUtil::await(std::move(slow));
    EXPECT_EQ(slowCode, u"ok");
    const auto a = TestUtil::await(alice->getDocument(items, QStringLiteral("a")));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->data.value("n", 0), 2);
}

} // namespace
