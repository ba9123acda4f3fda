// The private history and the shared speed records on the local cloud store.
#include "services/arena/ArenaHistoryStore.h"
#include "services/arena/BenchmarkService.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// A store whose reads fail.
class UnreadableCloud : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    // Replaces only the listing query. Sign-in and the other calls stay those of the local
    // backend, so a fetch through this class gets as far as the query before it fails.
    QCoro::Task<QList<CloudDocument>> queryDocuments(CloudQuery) override
    {
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("offline"));
        // Never reached, but the co_return makes this function a coroutine. The exception is
        // therefore held in the task and comes out where the task is awaited, as with a real
        // failed read.
        co_return {};
    }
};

// Builds one contestant's outcome from its id: "a" gives display name "a" and model "model-a". The
// metrics are the same for each result, so a test can expect 25 tokens per second whichever
// contestant it looks at.
ArenaContestantResult historyResult(const char *id, ArenaContestantStatus status, const char *answer = "An answer")
{
    ArenaContestantResult r;
    r.contestant.id = QString::fromLatin1(id);
    r.contestant.displayName = r.contestant.id;
    r.contestant.modelId = QStringLiteral("model-") + r.contestant.id;
    r.contestant.providerKind = QStringLiteral("ollama");
    r.contestant.quant = QStringLiteral("Q4_K_M");
    r.status = status;
    r.sampleAnswer = QString::fromLatin1(answer);
    // The same text goes into both answer fields, so the search for "An answer" in the shared
    // records covers a leak from either one.
    r.content = r.sampleAnswer;
    r.metrics = ArenaMetrics{.tokensPerSecond = 25, .ttftMs = 150, .outputTokens = 60};
    return r;
}

// The id and the creation time both come from ms: two calls with the same ms describe the same
// run, and a larger ms is a newer one. The middle contestant has failed with an empty answer, so a
// default run has two results worth sharing out of three.
ArenaRun historyRun(qint64 ms, ArenaMode mode = ArenaMode::compare)
{
    ArenaRun run;
    run.id = QStringLiteral("arena_%1").arg(ms);
    run.createdAt = Timestamp::fromMillisecondsSinceEpoch(ms);
    run.mode = mode;
    // The prompt text and the device name are easily recognised strings, because the sharing test
    // searches the uploaded documents for them.
    run.promptLabel = QStringLiteral("Secret prompt text");
    run.platform = ArenaRun::thisPlatform();
    run.deviceName = QStringLiteral("alice-laptop");
    run.deviceClass = QStringLiteral("x86_64");
    run.chip = QStringLiteral("Ryzen");
    run.ramGb = 32;
    run.results = {historyResult("a", ArenaContestantStatus::done),
                   historyResult("b", ArenaContestantStatus::error, ""),
                   historyResult("c", ArenaContestantStatus::done)};
    return run;
}

class ArenaHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Must come before a test touches the service: a backend that was not initialised saves
        // and lists nothing.
        cloud.initializeApp();
        service.setAppVersionForTests(QStringLiteral("2.1.0+77"));
    }

    // Reads the shared collection straight from the backend, so the tests see what was really
    // written and not what the service reports.
    QList<CloudDocument> benchmarks()
    {
        return TestUtil::await(cloud.queryDocuments(CloudQuery{.collection = QStringLiteral("benchmarks")}));
    }

    // The order of these members matters. The backend's initialiser reads the folder's path, and
    // the store and service hold pointers to members declared above them; destruction runs in
    // reverse, so the folder goes last.
    QTemporaryDir folder;
    LocalCloudBackend cloud{folder.path()};
    ArenaHistoryStore store{&cloud};
    BenchmarkService service{&store, &cloud};
};

} // namespace

TEST_F(ArenaHistory, SaveThenALaterPickReplacesTheRun)
{
    ArenaRun run = historyRun(1700000000000);
    // The second argument asks for the private save and the third for the shared one. Here only
    // the private copy is wanted, which is why the shared collection must still be empty below.
    EXPECT_TRUE(TestUtil::await(service.saveRun(run, true, false)));
    run.userPickId = QStringLiteral("c");
    EXPECT_TRUE(TestUtil::await(service.saveRun(run, true, false)));

    const ArenaHistoryPage page = TestUtil::await(service.fetchHistory());
    EXPECT_FALSE(page.failed);
    // Both saves used the same run id, so the second overwrites the first document instead of
    // adding another.
    ASSERT_EQ(page.runs.size(), 1);
    EXPECT_EQ(page.runs[0].userPickId, QStringLiteral("c"));
    EXPECT_EQ(page.runs[0].deviceName, QStringLiteral("alice-laptop")); // the private run keeps it
    EXPECT_EQ(page.runs[0].results.size(), 3);
    EXPECT_TRUE(benchmarks().isEmpty());

    // The stored document carries the server's time of the save.
    const auto uid = cloud.currentUserId();
    ASSERT_TRUE(uid.has_value());
    const auto stored = TestUtil::await(cloud.getDocument(ArenaHistoryStore::runsCollection(*uid), run.id));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(CloudTimestamp::is(stored->data["createdAtServer"]));
}

TEST_F(ArenaHistory, ListsTheFiftyNewestAndDeletes)
{
    for (int i = 0; i < 60; ++i) {
        // Runs are one minute apart, so their order is unambiguous: i = 0 is the oldest and i = 59
        // the newest. The page of 50 then spans i = 59 down to i = 10.
        ArenaRun run = historyRun(1700000000000 + qint64(i) * 60000);
        run.results = {historyResult("a", ArenaContestantStatus::done)};
        ASSERT_TRUE(TestUtil::await(store.savePrivate(run)));
    }
    ArenaHistoryPage page = TestUtil::await(store.fetch());
    ASSERT_EQ(page.runs.size(), 50);
    EXPECT_EQ(page.runs.front().id, QStringLiteral("arena_%1").arg(1700000000000 + 59 * 60000));
    EXPECT_EQ(page.runs.back().id, QStringLiteral("arena_%1").arg(1700000000000 + 10 * 60000));

    TestUtil::await(store.deleteRun(page.runs.front().id));
    TestUtil::await(store.deleteRun(QStringLiteral("arena_missing"))); // nothing to delete: no failure
    page = TestUtil::await(store.fetch());
    // 59 runs are left, so the page is still full: it now starts at i = 58 and an older run, i =
    // 9, has moved in at the end.
    ASSERT_EQ(page.runs.size(), 50);
    EXPECT_EQ(page.runs.front().id, QStringLiteral("arena_%1").arg(1700000000000 + 58 * 60000));
}

TEST_F(ArenaHistory, AnUnreadableRunIsSkippedAndAFailedReadIsReported)
{
    ASSERT_TRUE(TestUtil::await(store.savePrivate(historyRun(1700000000000))));
    const QString runs = ArenaHistoryStore::runsCollection(*cloud.currentUserId());
    // The id is a number where a string belongs, so this document can't be read as a run. Its 2030
    // date would put it first if it were listed.
    TestUtil::await(cloud.setDocument(runs, QStringLiteral("arena_bad"),
                                      json{{"id", 42}, {"createdAt", "2030-01-01T00:00:00.000"}}, false));
    // Most fields are missing and the results are empty, yet this still counts as a readable run.
    // Its 2029 date sorts it ahead of the valid run from 2023.
    TestUtil::await(cloud.setDocument(
        runs, QStringLiteral("arena_huge"),
        json{{"id", "arena_huge"}, {"createdAt", "2029-01-01T00:00:00.000"}, {"results", json::array()}}, false));
    ArenaHistoryPage page = TestUtil::await(store.fetch());
    EXPECT_FALSE(page.failed);
    ASSERT_EQ(page.runs.size(), 2);
    EXPECT_EQ(page.runs[0].id, QStringLiteral("arena_huge"));

    QTemporaryDir other;
    UnreadableCloud offline(other.path());
    offline.initializeApp();
    ArenaHistoryStore failing(&offline);
    page = TestUtil::await(failing.fetch());
    // The flag is what tells a failed read from an empty history; the list is empty in both cases.
    EXPECT_TRUE(page.failed);
    EXPECT_TRUE(page.runs.isEmpty());
}

TEST_F(ArenaHistory, WithoutACloudNothingIsSavedOrListed)
{
    QTemporaryDir other;
    LocalCloudBackend idle(other.path()); // never initialised
    ArenaHistoryStore idleStore(&idle);
    BenchmarkService idleService(&idleStore, &idle);
    EXPECT_FALSE(TestUtil::await(idleService.saveRun(historyRun(1), true, true)));
    const ArenaHistoryPage page = TestUtil::await(idleService.fetchHistory());
    EXPECT_TRUE(page.runs.isEmpty());
    // A cloud that was never started gives an empty history, not a failure, unlike the query that
    // throws in the test above.
    EXPECT_FALSE(page.failed);

    // Both flags off: the user is resolved (signed in as a guest), nothing written.
    EXPECT_FALSE(cloud.currentUserId().has_value());
    EXPECT_FALSE(TestUtil::await(service.saveRun(historyRun(2), false, false)));
    EXPECT_TRUE(cloud.currentUserId().has_value());
    EXPECT_TRUE(TestUtil::await(store.fetch()).runs.isEmpty());
}

TEST_F(ArenaHistory, SharedRecordsHoldOnlyWhatTheConsentPromises)
{
    EXPECT_TRUE(TestUtil::await(service.saveRun(historyRun(1700000000000), false, true)));
    QList<CloudDocument> shared = benchmarks();
    ASSERT_EQ(shared.size(), 2); // the failed contestant is left out
    for (const CloudDocument &doc : shared) {
        const json &d = doc.data;
        EXPECT_EQ(d["provider"], d["engine"]);
        EXPECT_FALSE(d.contains("deviceName"));
        // A compare run has no prompt set, so the keys are absent altogether. The benchmark run
        // further down must have them.
        EXPECT_FALSE(d.contains("promptSetId"));
        EXPECT_FALSE(d.contains("promptSetVersion"));
        EXPECT_EQ(d["appVersion"], "2.1.0+77");
        // The run took its platform from thisPlatform(), so this value is the one expected on a
        // Linux build.
        EXPECT_EQ(d["platform"], "linux");
        EXPECT_EQ(d["quant"], "Q4_K_M");
        EXPECT_EQ(d["tokensPerSecond"], 25.0);
        EXPECT_TRUE(CloudTimestamp::is(d["createdAt"]));
        EXPECT_EQ(d["uid"], cloud.currentUserId()->toStdString());
        // Searching the whole serialised document finds a leak under any key, including a nested
        // or newly added one.
        const std::string text = d.dump();
        EXPECT_EQ(text.find("Secret prompt"), std::string::npos);
        EXPECT_EQ(text.find("An answer"), std::string::npos);
        EXPECT_EQ(text.find("alice"), std::string::npos);
    }

    ArenaRun suite = historyRun(1700000001000, ArenaMode::benchmark);
    suite.results = {historyResult("a", ArenaContestantStatus::done)};
    EXPECT_TRUE(TestUtil::await(service.saveRun(suite, true, true)));
    shared = benchmarks();
    ASSERT_EQ(shared.size(), 3);
    // Without this flag the loop would pass even if no benchmark record had been stored.
    bool sawSuite = false;
    for (const CloudDocument &doc : shared) {
        if (doc.data["mode"] != "benchmark") continue;
        sawSuite = true;
        EXPECT_EQ(doc.data["promptSetId"], "standard");
        EXPECT_EQ(doc.data["promptSetVersion"], 1);
    }
    EXPECT_TRUE(sawSuite);

    // Nobody finished: no shared record, the answer is the private save's.
    ArenaRun failed = historyRun(1700000002000);
    // Neither result can be shared: one failed, and the other is marked done but its answer is
    // only a blank.
    failed.results = {historyResult("a", ArenaContestantStatus::error),
                      historyResult("b", ArenaContestantStatus::done, " ")};
    EXPECT_FALSE(TestUtil::await(service.saveRun(failed, false, true)));
    EXPECT_TRUE(TestUtil::await(service.saveRun(failed, true, true)));
    EXPECT_EQ(benchmarks().size(), 3);
}

// The third entry holds an array where a document must be an object, so the commit throws. The two
// valid entries before it must not be left behind.
TEST_F(ArenaHistory, ABatchWritesAllOrNothing)
{
    QList<CloudBatchWrite> batch = {
        {.collection = QStringLiteral("benchmarks"), .data = json{{"n", 1}}},
        {.collection = QStringLiteral("benchmarks"), .id = QStringLiteral("fixed"), .data = json{{"n", 2}}},
        {.collection = QStringLiteral("benchmarks"), .data = json::array()},
    };
    EXPECT_THROW(TestUtil::await(cloud.commitBatch(batch)), CloudError);
    EXPECT_TRUE(benchmarks().isEmpty());
    batch.removeLast();
    // With the bad entry gone both writes go through. The first has no id and is given one by the
    // store; the second is found again under "fixed".
    TestUtil::await(cloud.commitBatch(batch));
    EXPECT_EQ(benchmarks().size(), 2);
    EXPECT_TRUE(TestUtil::await(cloud.getDocument(QStringLiteral("benchmarks"), QStringLiteral("fixed"))).has_value());
}
