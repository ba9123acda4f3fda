/*
 * Checks two stores of usage counts: totals kept as a summary document in the cloud backend, and
 * statistics per persona kept as JSON text in a preference. HeldReadCloud stands in for the
 * backend, counts calls and can keep a read waiting, so records can be made at a chosen moment of
 * a load. The fixture shares one such store and one signed-in user within a test. A record goes to
 * the totals in memory and, once a load has succeeded, to the store, either at once or when the
 * write window ends. The persona tests use no fixture and open their own Preferences.
 */
#include "desktop/AppBootstrap.h"
#include "services/analytics/AnalyticsService.h"
#include "services/analytics/PersonaAnalytics.h"
#include "services/analytics/PersonaAnalyticsService.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/storage/Preferences.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace
{

// The local store, with reads that can be held until the test lets them
// through, so counts can be made while the stored totals are being read.
class HeldReadCloud final : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;

    QCoro::Task<std::optional<CloudDocument>> getDocument(QString collection, QString id) override
    {
        // Counted before the wait, so a test can see that a read has started while it is still
        // held.
        ++reads;
        // The wait comes before the real read, so a held call returns what the store contains
        // after the release, not what it contained when the call was made.
        if (holding) co_await gate;
        std::optional<CloudDocument> doc = co_await LocalCloudBackend::getDocument(collection, id);
        co_return doc;
    }
    QCoro::Task<void> setDocument(QString collection, QString id, json data, bool merge) override
    {
        // QCoro tasks start running when they are called, so the count has gone up by the time the
        // caller gets the task back. Tests can therefore compare it straight after a record.
        ++writes;
        co_await LocalCloudBackend::setDocument(collection, id, std::move(data), merge);
    }

    bool holding = false;
    int reads = 0;
    int writes = 0;
    // Held reads go on when this fires (only release() starts it).
    QTimer gate;

    // The timer has to be running, because co_await on an idle QTimer does not suspend in QCoro
    // and the read would go straight through. The 24 hours only keep it from firing by itself
    // during a test.
    void hold()
    {
        holding = true;
        gate.setSingleShot(true);
        gate.start(std::chrono::hours(24));
    }
    // The flag is cleared first so that later reads pass without waiting. Starting the running
    // timer again with 0 makes it fire on the next pass of the event loop, so held reads go on
    // only once the test spins that loop, for example in qWaitFor.
    void release()
    {
        holding = false;
        gate.start(0);
    }
};

class UsageStatistics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud.initializeApp();
        uid = cloud.signInAnonymously();
        CloudBackend::markReady();
    }

    // The qualified call skips the override, so looking at the stored document neither raises the
    // read count nor waits at the gate. Gives nullopt when no summary has been written yet.
    std::optional<json> summary()
    {
        const std::optional<CloudDocument> doc = TestUtil::await(cloud.LocalCloudBackend::getDocument(
            QStringLiteral("users/") + uid + QStringLiteral("/analytics"), QStringLiteral("summary")));
        if (!doc) return std::nullopt;
        return doc->data;
    }
    // Also goes past the override, so preparing a document leaves the write count at 0. Merge is
    // off: the document is replaced whole and no field of an earlier one stays behind.
    void putSummary(json data)
    {
        TestUtil::await(
            cloud.LocalCloudBackend::setDocument(QStringLiteral("users/") + uid + QStringLiteral("/analytics"),
                                                 QStringLiteral("summary"), std::move(data), false));
    }
    // Waits for the load to end, since records made before that are counted but not written.
    std::unique_ptr<AnalyticsService> loadedService()
    {
        auto service = AnalyticsService::createForTesting(&cloud);
        TestUtil::await(service->load());
        return service;
    }

    // The order of these members matters: the store's path is built from dir, so dir has to be
    // constructed first, and it is destroyed last, after the store that uses its files.
    QTemporaryDir dir;
    HeldReadCloud cloud{dir.path() + QStringLiteral("/cloud")};
    QString uid;
};

TEST_F(UsageStatistics, RecordsCountTokensRepliesModelsToolsAndConversations)
{
    auto service = loadedService();
    QSignalSpy notified(service.get(), &AnalyticsService::changed);
    // The tokens of the message and of its reply are added together: 30 + 70 here and 5 + 0 in the
    // next call make the 105 below.
    service->recordMessage(30, QStringLiteral("qwen/qwen3-4b"), 70, 1200.0);
    service->recordMessage(5, QString(), 0, std::nullopt);
    service->recordToolUse(QStringLiteral("web_search"));
    service->recordConversation();

    // One signal for each of the four records, whether or not the record was written to the store.
    EXPECT_EQ(notified.count(), 4);
    EXPECT_EQ(service->totalTokens(), 105);
    EXPECT_EQ(service->totalMessages(), 2);
    EXPECT_EQ(service->totalConversations(), 1);
    EXPECT_EQ(service->modelUsage().value(QStringLiteral("qwen/qwen3-4b")), 1);
    EXPECT_EQ(service->modelUsage().value(QStringLiteral("unknown")), 1) << "a reply without a model id";
    EXPECT_EQ(service->toolUsage().value(QStringLiteral("web_search")), 1);
    EXPECT_DOUBLE_EQ(service->avgResponseTime(), 1200.0) << "a reply without a time adds no sample";

    const std::optional<json> doc = summary();
    ASSERT_TRUE(doc.has_value()) << "the first record writes at once";
    // Only the first message had been recorded at the time of the write, so the document has its
    // 30 + 70 and lacks the 5 of the second.
    EXPECT_EQ(doc->at("totalTokens"), 100) << "later records wait for the 30-second window";
    EXPECT_EQ(doc->at("modelUsage"), (json{{"qwen/qwen3-4b", 1}}));
    EXPECT_TRUE(CloudTimestamp::is(doc->at("lastUpdated"))) << "the store's time";
    EXPECT_EQ(cloud.writes, 1);
}

TEST_F(UsageStatistics, TheHundredAndFirstResponseTimeDropsTheOldest)
{
    auto service = loadedService();
    for (int i = 1; i <= 101; ++i)
        service->recordMessage(0, QStringLiteral("m"), 0, double(i));
    // The samples 1 to 101 are one more than the limit, so 1 goes and 2 to 101 remain. Their mean
    // is 51.5, where keeping all of them would give 51.
    ASSERT_EQ(service->responseTimes().size(), AnalyticsService::kMaxResponseTimes);
    EXPECT_EQ(service->responseTimes().first(), 2.0);
    EXPECT_DOUBLE_EQ(service->avgResponseTime(), (2.0 + 101.0) / 2.0);
}

TEST_F(UsageStatistics, AChangeHeldBackByTheWriteWindowIsWrittenWhenTheWindowEnds)
{
    auto service = loadedService();
    // Shortened before the first record, so that the window opened by that record's write is
    // already the short one.
    service->setFlushIntervalForTesting(300ms);
    service->recordMessage(10, QStringLiteral("a"), 0);
    ASSERT_EQ(cloud.writes, 1);
    // This record and the next fall into the open window and only mark the service as changed.
    // Both are covered by a single later write, which is why the test waits for a count of 2 and
    // not 3.
    service->recordMessage(20, QStringLiteral("b"), 0);
    service->recordToolUse(QStringLiteral("read_url"));
    EXPECT_EQ(cloud.writes, 1) << "a burst writes once";
    EXPECT_TRUE(service->hasUnsavedChanges());
    EXPECT_TRUE(service->flushScheduled());

    // No further record comes, yet the held change still reaches the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud.writes == 2; }, 10000));
    EXPECT_FALSE(service->hasUnsavedChanges());
    const std::optional<json> doc = summary();
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->at("totalTokens"), 30);
    EXPECT_EQ(doc->at("toolUsage"), (json{{"read_url", 1}}));
}

TEST_F(UsageStatistics, QuittingWritesWhatTheWriteWindowHeldBack)
{
    {
        auto service = loadedService();
        // The bootstrap is given only the engine, so the service under test is put in place as the
        // shared instance for the shutdown to find.
        AnalyticsService::setInstanceForTests(service.get());
        // Written at once as the first record, with 10 + 5 tokens. The conversation after it is
        // the part that depends on the shutdown: without a flush the next run would read 15 tokens
        // but 0 conversations.
        service->recordMessage(10, QStringLiteral("a"), 5);
        service->recordConversation();
        ASSERT_TRUE(service->hasUnsavedChanges()) << "the conversation came within the 30 seconds";

        auto engine = std::make_unique<QQmlEngine>();
        auto root = std::make_unique<AppBootstrap>(*engine);
        root->shutDown();
        // Cleared before the block ends, because the instance is set from a raw pointer and the
        // service is destroyed with this scope.
        AnalyticsService::setInstanceForTests(nullptr);
        EXPECT_FALSE(service->hasUnsavedChanges());
    }
    // The next run reads both counts back.
    auto next = loadedService();
    EXPECT_EQ(next->totalTokens(), 15);
    EXPECT_EQ(next->totalConversations(), 1);
    EXPECT_EQ(next->modelUsage().value(QStringLiteral("a")), 1);
}

TEST_F(UsageStatistics, CountsMadeBeforeTheStoredTotalsArriveAreAddedToThem)
{
    // These totals are the base of every sum below. For tokens: 1000 stored, 50 + 50 recorded
    // before the read and 1 + 1 during it, giving 1102.
    putSummary(json{{"totalTokens", 1000},
                    {"totalConversations", 7},
                    {"totalMessages", 40},
                    {"modelUsage", {{"a", 30}, {"b", 10}}},
                    {"toolUsage", {{"web_search", 4}}}});
    auto service = AnalyticsService::createForTesting(&cloud);
    // Before the read starts: counted, but not written over the stored totals.
    service->recordMessage(50, QStringLiteral("a"), 50);
    // A write here would replace the stored 1000 tokens with the 100 counted so far.
    EXPECT_EQ(cloud.writes, 0);
    EXPECT_EQ(summary()->at("totalTokens"), 1000);

    cloud.hold();
    bool done = false;
    // The lambda is a coroutine without captures: its closure is a temporary that dies at the end
    // of this statement, while parameters are kept in the coroutine frame. The returned task is
    // dropped, and QCoro lets the coroutine run on to its end, so the flag must outlive it.
    [](AnalyticsService *s, bool &finished) -> QCoro::Task<void> {
        co_await s->load();
        finished = true;
    }(service.get(), done);
    // The load has already reached the backend and is suspended at the gate, so the records that
    // follow fall inside the read.
    ASSERT_EQ(cloud.reads, 1);
    // While the read is under way.
    service->recordMessage(1, QStringLiteral("c"), 1);
    service->recordToolUse(QStringLiteral("web_search"));
    service->recordConversation();
    cloud.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));

    EXPECT_TRUE(service->loaded());
    // Adding is needed in both directions: taking over the stored values would lose the 102 new
    // tokens, and keeping the counted ones would lose the 1000.
    EXPECT_EQ(service->totalTokens(), 1102);
    EXPECT_EQ(service->totalMessages(), 42);
    EXPECT_EQ(service->totalConversations(), 8);
    EXPECT_EQ(service->modelUsage().value(QStringLiteral("a")), 31);
    EXPECT_EQ(service->modelUsage().value(QStringLiteral("b")), 10);
    EXPECT_EQ(service->modelUsage().value(QStringLiteral("c")), 1);
    EXPECT_EQ(service->toolUsage().value(QStringLiteral("web_search")), 5);
    // The merged totals are written right after the read.
    const std::optional<json> doc = summary();
    EXPECT_EQ(doc->at("totalTokens"), 1102);
    EXPECT_EQ(doc->at("totalConversations"), 8);
    EXPECT_EQ(doc->at("modelUsage"), (json{{"a", 31}, {"b", 10}, {"c", 1}}));
}

// Both callers must finish although only one read is made, and the stored totals must go in once:
// a second merge would show 200 tokens instead of 100.
TEST_F(UsageStatistics, ASecondLoadDuringTheFirstReadsAndAddsOnce)
{
    putSummary(json{{"totalTokens", 100}, {"totalMessages", 2}});
    auto service = AnalyticsService::createForTesting(&cloud);
    cloud.hold();
    int finished = 0;
    const auto run = [](AnalyticsService *s, int &count) -> QCoro::Task<void> {
        co_await s->load();
        ++count;
    };
    run(service.get(), finished);
    run(service.get(), finished);
    cloud.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 10000));
    EXPECT_EQ(cloud.reads, 1);
    EXPECT_EQ(service->totalTokens(), 100);
    TestUtil::await(service->load());
    EXPECT_EQ(cloud.reads, 1) << "a succeeded load is not repeated";
}

TEST_F(UsageStatistics, LoadingReadsTheSummaryAndMissingFieldsAsEmpty)
{
    struct Case {
        const char *name;
        json stored;
        // The remaining fields are what the service should show after the load. In the rows that
        // fail they are 0, so nothing from a damaged document is taken over.
        qint64 tokens;
        qsizetype models;
        qsizetype tools;
        bool loaded;
    };
    // A missing field counts as empty and the load still succeeds, even for an object without
    // fields. A field of the wrong type makes the whole load fail.
    const Case cases[] = {
        {"complete", json{{"totalTokens", 9}, {"modelUsage", {{"x", 2}}}, {"toolUsage", {{"t", 1}}}}, 9, 1, 1, true},
        {"without tool usage", json{{"totalTokens", 9}, {"modelUsage", {{"x", 2}}}}, 9, 1, 0, true},
        {"empty", json::object(), 0, 0, 0, true},
        {"a count that is text", json{{"totalTokens", "9"}}, 0, 0, 0, false},
        {"a usage map that is a list", json{{"modelUsage", json::array({1})}}, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putSummary(c.stored);
        auto service = AnalyticsService::createForTesting(&cloud);
        QSignalSpy notified(service.get(), &AnalyticsService::changed);
        TestUtil::await(service->load());
        EXPECT_EQ(service->loaded(), c.loaded);
        // A successful load signals once, also when it brought nothing; a failed one stays silent.
        EXPECT_EQ(notified.count(), c.loaded ? 1 : 0);
        EXPECT_EQ(service->totalTokens(), c.tokens);
        EXPECT_EQ(service->modelUsage().size(), c.models);
        EXPECT_EQ(service->toolUsage().size(), c.tools);
        if (!c.loaded) {
            // A damaged document is never written over by this run's counts.
            service->recordMessage(1, QStringLiteral("m"), 1);
            EXPECT_EQ(summary(), c.stored);
        }
    }
}

TEST(PersonaStatistics, ATurnCountsCharactersAndFoldsOnlyARealSpeedIntoTheAverage)
{
    // The starting value is const and recordTurn returns a new value, so the rows do not build on
    // each other.
    const PersonaAnalytics start{.useCount = 2, .charactersGenerated = 10, .avgTokensPerSecond = 20, .tpsSamples = 2};
    struct Case {
        const char *name;
        qint64 length;
        std::optional<double> speed;
        PersonaAnalytics expected;
    };
    // With a speed the mean is weighted by the samples so far: (20 * 2 + 50) / 3 = 30. A speed of
    // 0 or none still counts the use and the characters but leaves mean and sample count alone. A
    // negative length adds 0, and a length above 2^30 adds 2^30.
    const Case cases[] = {
        {"with a speed", 5, 50.0, {3, 15, 30.0, 3}},
        {"speed 0", 5, 0.0, {3, 15, 20.0, 2}},
        {"no speed", 5, std::nullopt, {3, 15, 20.0, 2}},
        {"negative length", -4, std::nullopt, {3, 10, 20.0, 2}},
        {"beyond 2^30", qint64(1) << 40, std::nullopt, {3, 10 + (qint64(1) << 30), 20.0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(start.recordTurn(c.length, c.speed), c.expected);
    }
}

TEST(PersonaStatistics, LoadSkipsEntriesThatAreNotObjectsAndSurvivesADamagedPreference)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        QString stored;
        qsizetype personas;
    };
    // In the first row only p1 is an object; the number under p2 and the list under p3 are skipped
    // without spoiling p1.
    const Case cases[] = {
        {"good and bad entries",
         QStringLiteral(R"({"p1":{"useCount":3,"charactersGenerated":9.7,"avgTokensPerSecond":12.5},"p2":5,"p3":[1]})"),
         1},
        {"damaged text", QStringLiteral("{not json"), 0},
        {"not an object", QStringLiteral("[1,2]"), 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new file for each row, so that no row reads the text stored by the one before.
        Preferences prefs(dir.path() + QStringLiteral("/prefs%1.json").arg(++n));
        prefs.setString(PersonaAnalyticsService::kPreferenceKey, c.stored);
        auto service = PersonaAnalyticsService::createForTesting(prefs);
        QSignalSpy notified(service.get(), &PersonaAnalyticsService::changed);
        TestUtil::await(service->load());
        // Unlike the usage summary, damaged text still ends as loaded, with no statistics and one
        // signal.
        EXPECT_TRUE(service->loaded());
        EXPECT_EQ(notified.count(), 1);
        if (c.personas == 1) {
            // The fraction is cut off, not rounded: 9.7 characters become 9. The sample count is
            // absent from the stored entry and stays at its default.
            EXPECT_EQ(service->statsFor(QStringLiteral("p1")),
                      (PersonaAnalytics{.useCount = 3, .charactersGenerated = 9, .avgTokensPerSecond = 12.5}));
            // Asking for a persona without an entry gives default statistics, which is also how a
            // skipped entry looks from outside.
            EXPECT_EQ(service->statsFor(QStringLiteral("p2")), PersonaAnalytics{});
        } else {
            EXPECT_EQ(service->statsFor(QStringLiteral("p1")), PersonaAnalytics{});
        }
    }
}

TEST(PersonaStatistics, ATurnIsStoredAtOnceAndReadBackByTheNextRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/prefs.json");
    {
        Preferences prefs(path);
        auto service = PersonaAnalyticsService::createForTesting(prefs);
        // The id is trimmed before use, so the statistics are found under "p1" later. Characters
        // are counted, not UTF-8 bytes: "héllo" adds 5, not 6.
        TestUtil::await(service->recordAssistantTurn(QStringLiteral("héllo"), QStringLiteral("  p1 "), 40.0));
        // An id of nothing but spaces is empty after trimming, so this turn must leave no entry at
        // all.
        TestUtil::await(service->recordAssistantTurn(QStringLiteral("ignored"), QStringLiteral("   "), 40.0));
    }
    // A second Preferences on the same path, opened after the first is gone, so the values can
    // only come from the file.
    Preferences reopened(path);
    auto next = PersonaAnalyticsService::createForTesting(reopened);
    TestUtil::await(next->load());
    EXPECT_EQ(next->statsFor(QStringLiteral("p1")),
              (PersonaAnalytics{.useCount = 1, .charactersGenerated = 5, .avgTokensPerSecond = 40.0, .tpsSamples = 1}));
    const json stored = json::parse(reopened.getString(PersonaAnalyticsService::kPreferenceKey)->toStdString());
    EXPECT_EQ(stored.size(), 1u) << "a blank persona id records nothing";
}

} // namespace
