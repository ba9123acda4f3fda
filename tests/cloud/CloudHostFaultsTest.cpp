// The multi-user host when many requests of one caller come at once, when
// one caller floods the workers, and when PostgreSQL restarts under it: the
// board's limits hold in a race, another user is still served, and the host
// goes on after the restart (requests and live updates).
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudWire.h"
#include "support/TestUtil.h"

#include "CloudHostStore.h"
#include "CloudHostWorkers.h"
#include "PgConnection.h"

#include <QDateTime>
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

const QString kRaceRequests = QStringLiteral("feature_requests");
const QString kRaceComments = QStringLiteral("feature_comments");

QByteArray commitBody(const QList<CloudBatchWrite> &writes)
{
    json body = {{"writes", json::array()}, {"reads", json::array()}};
    for (const CloudBatchWrite &write : writes)
        body["writes"].push_back(CloudWire::writeToJson(write));
    return QByteArray::fromStdString(body.dump());
}

// The commits sent at once, each on a connection of its own; their statuses.
QList<int> commitsAtOnce(const CloudHostFixture &host, const QString &token, const QList<QByteArray> &bodies)
{
    std::vector<std::unique_ptr<RawHostClient::Request>> requests;
    for (const QByteArray &body : bodies)
        requests.push_back(std::make_unique<RawHostClient::Request>(host.host->port(), "POST", "/v1/docs/commit",
                                                                    RawHostClient::bearer(token), body));
    QList<int> statuses;
    for (const auto &request : requests)
        statuses << request->wait().status;
    return statuses;
}

json newRequest(const QString &uid)
{
    return {{"userId", uid.toStdString()},     {"title", "t"},      {"status", "pending"},  {"voteCount", 1},
            {"voterIds", {uid.toStdString()}}, {"commentCount", 0}, {"adminReply", nullptr}};
}

TEST(CloudHostFaults, TheBoardsLimitsHoldWhenOneCallersWritesComeAtOnce)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    const QString aliceId = alice->signInAnonymously();
    const QString bobId = bob->signInAnonymously();
    const QString bobToken = bob->currentIdToken().value_or(QString());

    // Twenty comments in a row at once: five stand.
    const QString thread = TestUtil::await(alice->addDocument(kRaceRequests, newRequest(aliceId)));
    QList<QByteArray> comments;
    for (int i = 0; i < 20; ++i) {
        const json comment = {{"requestId", thread.toStdString()},
                              {"userId", bobId.toStdString()},
                              {"content", "hi"},
                              {"isAdmin", false},
                              {"isModerator", false},
                              {"createdAt", CloudTimestamp::make(QDateTime::currentMSecsSinceEpoch() + i)}};
        comments << commitBody({{.collection = kRaceComments, .data = comment},
                                {.collection = kRaceRequests,
                                 .id = thread,
                                 .data = {{"commentCount", CloudFieldValue::increment(1)}},
                                 .kind = CloudBatchWrite::Kind::update}});
    }
    const QList<int> commentStatuses = commitsAtOnce(host, bobToken, comments);
    EXPECT_EQ(commentStatuses.count(200), CloudRules::kCommentsInARow);
    EXPECT_EQ(TestUtil::await(alice->getDocument(kRaceRequests, thread))->data.value("commentCount", 0),
              CloudRules::kCommentsInARow);

    // Votes on twenty requests at once: the budget of five stands.
    QList<QByteArray> votes;
    for (int i = 0; i < 20; ++i) {
        const QString request = TestUtil::await(alice->addDocument(kRaceRequests, newRequest(aliceId)));
        votes << commitBody({{.collection = kRaceRequests,
                              .id = request,
                              .data = {{"voteCount", CloudFieldValue::increment(1)},
                                       {"voterIds", CloudFieldValue::arrayUnion({bobId.toStdString()})}},
                              .kind = CloudBatchWrite::Kind::update}});
    }
    const QList<int> voteStatuses = commitsAtOnce(host, bobToken, votes);
    EXPECT_EQ(voteStatuses.count(200), CloudRules::kVoteBudget);
    CloudQuery mine{.collection = kRaceRequests,
                    .filters = {CloudFilter{.field = QStringLiteral("voterIds"),
                                            .op = CloudFilter::Op::arrayContains,
                                            .value = bobId.toStdString()}}};
    EXPECT_EQ(TestUtil::await(bob->queryDocuments(mine)).size(), CloudRules::kVoteBudget);
}

TEST(CloudHostFaults, OneCallerFloodingTheWorkersLeavesRoomForOthers)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    const QString aliceId = alice->signInAnonymously();
    const QString items = QStringLiteral("users/") + aliceId + QStringLiteral("/items");
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    const QString bobId = bob->signInAnonymously();
    const QString bobItems = QStringLiteral("users/") + bobId + QStringLiteral("/items");
    ASSERT_EQ(codeOf(bob->setDocument(bobItems, QStringLiteral("b"), {{"n", 1}}, false)), u"ok");

    // Alice's commits all wait on a row another session holds, as long ones
    // would: as many of them as the host has workers.
    PgConnection holder(host.conninfo);
    holder.execScript("SET idle_in_transaction_session_timeout = '30s'");
    holder.execScript("BEGIN");
    holder.exec("SELECT 1 FROM documents WHERE collection = $1 AND id = 'a' FOR UPDATE", {items.toUtf8()});
    const QByteArray write = commitBody({{.collection = items, .id = QStringLiteral("a"), .data = {{"n", 2}}}});
    std::vector<std::unique_ptr<RawHostClient::Request>> flood;
    for (int i = 0; i < CloudHostWorkers::kDefaultWorkers; ++i)
        flood.push_back(std::make_unique<RawHostClient::Request>(
            host.host->port(), "POST", "/v1/docs/commit",
            RawHostClient::bearer(alice->currentIdToken().value_or(QString())), write));
    // Until they wait in the database (one caller's share of the workers or all).
    PgConnection watcher(host.conninfo);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return watcher.exec("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'").int64(0, 0) >=
                   2;
        },
        20000));
    QTest::qWait(300);

    // Bob is served meanwhile.
    bool bobDone = false;
    std::optional<CloudDocument> read;
    [](RemoteCloudBackend *client, QString collection, bool *done,
       std::optional<CloudDocument> *out) -> QCoro::Task<void> {
        try {
            *out = co_await client->getDocument(collection, QStringLiteral("b"));
        } catch (const std::exception &) {
        }
        *done = true;
    }(bob.get(), bobItems, &bobDone, &read);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobDone; }, 15000)) << "another user's read waits for the flood";
    EXPECT_TRUE(read.has_value());
    bool floodWaiting = false;
    for (const auto &request : flood)
        floodWaiting = floodWaiting || !request->done();
    EXPECT_TRUE(floodWaiting);

    holder.execScript("COMMIT");
    for (const auto &request : flood)
        EXPECT_EQ(request->wait().status, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobDone; }, 30000));

    // And one commit holds a worker only so long.
    QList<CloudBatchWrite> many;
    for (int i = 0; i <= CloudHostStore::kMaxCommitWrites; ++i)
        many.append({.collection = items, .id = QStringLiteral("m%1").arg(i), .data = {{"n", i}}});
    EXPECT_EQ(codeOf(alice->commitBatch(many)), u"invalid-argument");
    many.removeLast();
    EXPECT_EQ(codeOf(alice->commitBatch(many)), u"ok");
}

TEST(CloudHostFaults, TheHostGoesOnAfterPostgresRestarts)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    const QString aliceId = alice->signInAnonymously();
    const QString items = QStringLiteral("users/") + aliceId + QStringLiteral("/items");
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    std::unique_ptr<CloudLiveQuery> live(alice->watchQuery(CloudQuery{.collection = items}, nullptr));
    QSignalSpy changed(live.get(), &CloudLiveQuery::changed);
    ASSERT_TRUE(changed.wait(15000));

    PgCluster::shared().restart();

    // Every worker's connection was cut: each is opened again.
    for (int i = 0; i < 2 * CloudHostWorkers::kDefaultWorkers; ++i) {
        EXPECT_EQ(codeOf(alice->setDocument(items, QStringLiteral("r%1").arg(i), {{"n", i}}, false)), u"ok") << i;
    }
    const auto read = TestUtil::await(alice->getDocument(items, QStringLiteral("a")));
    ASSERT_TRUE(read.has_value());
    // Live updates come again: the last write shows (the listener is back
    // and read every watch anew).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !changed.isEmpty() && changed.last().at(0).value<QList<CloudDocument>>().size() ==
                                             1 + 2 * CloudHostWorkers::kDefaultWorkers;
        },
        40000));
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("z"), {{"n", 9}}, false)), u"ok");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return changed.last().at(0).value<QList<CloudDocument>>().size() ==
                   2 + 2 * CloudHostWorkers::kDefaultWorkers;
        },
        20000));
}

} // namespace
