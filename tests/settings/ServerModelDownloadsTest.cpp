// The settings owner's LM Studio download job (start, polling, cancel, resume
// after a restart) and Unsloth loading, against servers on 127.0.0.1.
#include "support/FakeSettingsServices.h"

#include "providers/ModelLoadPresenter.h"
#include "services/lmstudio/LMStudioService.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;
using Response = FakeHttpServer::Response;

namespace
{

// The star stands for the job id, so one route answers the status requests of j1, j2, j3 and
// old-job.
const QString kStatusPath = u"/api/v1/models/download/status/*"_s;

// Gives each test a local server, a fake preference store and a provider made on demand. The poll
// interval is shared beyond a single provider, so it is shortened for the test and restored
// afterwards.
struct ServerDownloadsFixture : ::testing::Test {
    FakeSettingsServices fake;
    FakeHttpServer server;
    std::unique_ptr<SettingsProvider> provider;
    int savedPollMs = 0;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The setter returns the previous interval, which TearDown needs. At 5 ms a job of several
        // polls ends quickly.
        savedPollMs = SettingsProviderTestPeer::setLmStudioDownloadPollMs(5);
        server.route("GET", u"/api/v1/models"_s, Response::json(R"({"models":[]})"));
    }
    void TearDown() override { SettingsProviderTestPeer::setLmStudioDownloadPollMs(savedPollMs); }

    // Builds a provider on the current state of fake, so stored jobs and provider entries must be
    // put there first. Calling it again acts like a restart: the preference store stays, but the
    // previous provider is destroyed and references to it must no longer be used.
    SettingsProvider &make()
    {
        auto services = fake.make();
        provider = std::make_unique<SettingsProvider>(services);
        provider->setSaveDelay(1);
        SettingsProviderTestPeer::record(*provider).serverUrl = server.baseUrlString();
        SettingsProviderTestPeer::record(*provider).activeProviderKind = u"lmStudio"_s;
        return *provider;
    }

    // Runs the event loop until the followed job has ended, and returns false if it is still
    // running after ten seconds.
    bool waitUntilIdle() const
    {
        return QTest::qWaitFor([&] { return !provider->lmStudioDownloads().isDownloading(); }, 10000);
    }
};

} // namespace

TEST_F(ServerDownloadsFixture, AlreadyDownloadedStartsNothing)
{
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"status":"already_downloaded"})"));
    auto &p = make();
    const QVariantMap reply =
        TestUtil::await(p.lmStudioDownloads().downloadModel(u"owner/name"_s, u"Name · Q4"_s, std::nullopt));
    EXPECT_EQ(reply.value(u"status"_s), u"already_downloaded"_s);
    EXPECT_FALSE(p.lmStudioDownloads().isDownloading());
    // No job was recorded, so a restart would have nothing to resume.
    EXPECT_TRUE(fake.prefStore.isEmpty());
    // Six poll intervals of 5 ms pass, enough for an unwanted status request to show up.
    QTest::qWait(30);
    EXPECT_EQ(server.requestCount(u"/api/v1/models/download/status/"_s), 0);
}

TEST_F(ServerDownloadsFixture, FollowedJobEndsByStatus)
{
    struct Case {
        const char *terminal;
        bool reloadsList;
    };
    // The table covers upper case and both spellings of cancelled. A failed job reloads the model
    // list just as a completed one does; a cancelled job doesn't.
    for (const Case &c :
         {Case{"completed", true}, Case{"FAILED", true}, Case{"cancelled", false}, Case{"canceled", false}}) {
        SCOPED_TRACE(c.terminal);
        // Requests and stored values are cleared for each case, because the counts below are meant
        // for one job only.
        server.clearRequests();
        fake.prefStore.clear();
        server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"job_id":"j1","status":"downloading"})"));
        // One answer in progress and one final answer make exactly two status requests, the number
        // checked below.
        server.routeSequence(
            "GET", kStatusPath,
            {Response::json(R"({"status":"downloading","downloaded_bytes":375,"total_size_bytes":1000})"),
             Response::json(QByteArray(R"({"status":")") + c.terminal + R"("})")});
        auto &p = make();
        // The spy is attached before the download starts, so a reload that settles early is still
        // counted.
        QSignalSpy settled(&p, &SettingsProvider::_modelListSettled);
        // The awaited call returns once the job has been accepted, not when it has finished, so
        // the job is still being followed on the next line.
        TestUtil::await(p.lmStudioDownloads().downloadModel(u"owner/name"_s, u"Name · Q4"_s, u"Q4_K_M"_s));
        EXPECT_TRUE(p.lmStudioDownloads().isDownloading());
        EXPECT_EQ(fake.prefStore.value(u"lm_studio_download_job_id"_s), u"j1"_s);
        EXPECT_EQ(fake.prefStore.value(u"lm_studio_download_label"_s), u"Name · Q4"_s);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_TRUE(fake.prefStore.isEmpty());
        EXPECT_EQ(p.lmStudioDownloads().jobId(), std::nullopt);
        EXPECT_EQ(p.lmStudioDownloads().label(), std::nullopt);
        // The last status outlives the job, with the server's own spelling: FAILED is not turned
        // into lower case.
        ASSERT_TRUE(p.lmStudioDownloads().status());
        EXPECT_EQ(p.lmStudioDownloads().status()->value(u"status"_s), QString::fromLatin1(c.terminal));
        EXPECT_EQ(server.requestCount(u"/api/v1/models/download/status/j1"_s), 2);
        if (c.reloadsList) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return settled.count() > 0; }, 5000));
            EXPECT_GT(server.requestCount(u"/api/v1/models"_s), 0);
        } else {
            // Something that must not happen can't be waited for, so a reload gets six poll
            // intervals to appear before the count is checked.
            QTest::qWait(30);
            EXPECT_EQ(server.requestCount(u"/api/v1/models"_s), 0);
        }
    }
}

TEST_F(ServerDownloadsFixture, FiveFailuresInARowForgetTheJob)
{
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"job_id":"j2"})"));
    // Four failures, a success (the count starts again), then five failures.
    QList<Response> answers;
    // These four failures stay one short of the limit. If the success after them didn't reset the
    // count, the job would be dropped at the sixth request instead of the tenth.
    for (int i = 0; i < 4; ++i)
        answers << Response::withStatus(500);
    answers << Response::json(R"({"status":"downloading"})");
    for (int i = 0; i < 5; ++i)
        answers << Response::withStatus(500);
    // This eleventh answer should never be fetched. A job that survived the fifth failure in a row
    // would read it, and the count of 10 below would not hold.
    answers << Response::json(R"({"status":"downloading"})");
    server.routeSequence("GET", kStatusPath, answers);
    auto &p = make();
    TestUtil::await(p.lmStudioDownloads().downloadModel(u"m"_s, std::nullopt, std::nullopt));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(server.requestCount(u"/api/v1/models/download/status/j2"_s), 10);
    EXPECT_TRUE(fake.prefStore.isEmpty());
    EXPECT_EQ(p.lmStudioDownloads().jobId(), std::nullopt);
}

TEST_F(ServerDownloadsFixture, StartFailureIsReportedAndRecordsNothing)
{
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"error":{"message":"Disk full"}})", 400));
    auto &p = make();
    // The failure carries only the server's message, taken from the nested error object, while
    // connectionError puts its own words in front.
    EXPECT_EQ(TestUtil::await(
                  TestUtil::catchFailure(p.lmStudioDownloads().downloadModel(u"m"_s, std::nullopt, std::nullopt))),
              u"Disk full"_s);
    EXPECT_EQ(p.connectionError(), u"Failed to download model: Disk full"_s);
    EXPECT_FALSE(p.lmStudioDownloads().isDownloading());
    EXPECT_TRUE(fake.prefStore.isEmpty());
}

TEST_F(ServerDownloadsFixture, TwoQuickCancelsSendOneAndShareTheAnswer)
{
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"job_id":"j3"})"));
    // The job never finishes by itself here, so only the cancel can end it.
    server.route("GET", kStatusPath, Response::json(R"({"status":"downloading"})"));
    auto cancel = Response::withStatus(204);
    // The delayed answer keeps the first cancel open while the second is called; with an instant
    // reply the two might not overlap.
    cancel.delayMs = 50;
    server.route("POST", u"/api/v1/models/download/cancel"_s, cancel);
    auto &p = make();
    TestUtil::await(p.lmStudioDownloads().downloadModel(u"m"_s, u"L"_s, std::nullopt));
    std::optional<bool> first;
    std::optional<bool> second;
    // The lambda captures nothing: the task is moved into the coroutine, and the result goes to a
    // variable of the test that outlives the wait. Starting both this way, without awaiting the
    // first, is what makes them overlap.
    auto run = [](QCoro::Task<bool> task, std::optional<bool> &out) -> QCoro::Task<void> { out = co_await task; };
    auto a = run(p.lmStudioDownloads().cancel(), first);
    auto b = run(p.lmStudioDownloads().cancel(), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 5000));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(server.requestCount(u"/api/v1/models/download/cancel"_s), 1);
    EXPECT_FALSE(p.lmStudioDownloads().isDownloading());
    // Unlike a job that ended by its own status, a cancelled one leaves no last status behind.
    EXPECT_EQ(p.lmStudioDownloads().status(), std::nullopt);
    EXPECT_TRUE(fake.prefStore.isEmpty());
    // Nothing followed any more: a further cancel sends nothing.
    EXPECT_FALSE(TestUtil::await(p.lmStudioDownloads().cancel()));
    EXPECT_EQ(server.requestCount(u"/api/v1/models/download/cancel"_s), 1);
}

TEST_F(ServerDownloadsFixture, RestartResumesTheStoredJob)
{
    // No download route is set up, since a resumed job must go straight to asking for its status.
    server.routeSequence("GET", kStatusPath,
                         {Response::json(R"({"status":"downloading"})"), Response::json(R"({"status":"completed"})")});
    // The id and label are stored before make(), as an earlier run would have left them.
    fake.prefStore.insert(u"lm_studio_download_job_id"_s, u"old-job"_s);
    fake.prefStore.insert(u"lm_studio_download_label"_s, u"Stored label"_s);
    auto &p = make();
    QSignalSpy settled(&p, &SettingsProvider::_modelListSettled);
    TestUtil::await(p._resumeInterruptedDownloads());
    EXPECT_TRUE(fake.calls.contains(u"resumeInterruptedDownloads"_s));
    // As with a fresh download, the awaited call only picks the job up again; the polling goes on
    // afterwards.
    EXPECT_TRUE(p.lmStudioDownloads().isDownloading());
    EXPECT_EQ(p.lmStudioDownloads().label(), u"Stored label"_s);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(server.requestCount(u"/api/v1/models/download/status/old-job"_s), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled.count() > 0; }, 5000));
}

TEST(ServerDownloadProgress, TextOfAStatus)
{
    // The percentage is rounded: 375 of 1000 is 37.5 and shows as 38%. When it rounds to zero, as
    // 4 of 1000 does, the plain text stays. The same text covers missing counts, a total of zero,
    // which can't be divided by, and a count given as a string.
    const QList<std::pair<QVariantMap, QString>> cases = {
        {{}, u"Downloading…"_s},
        {{{u"downloaded_bytes"_s, 10}, {u"total_size_bytes"_s, 0}}, u"Downloading…"_s},
        {{{u"downloaded_bytes"_s, 4}, {u"total_size_bytes"_s, 1000}}, u"Downloading…"_s},
        {{{u"downloaded_bytes"_s, 375}, {u"total_size_bytes"_s, 1000}}, u"38%"_s},
        {{{u"downloaded_bytes"_s, u"375"_s}, {u"total_size_bytes"_s, 1000}}, u"Downloading…"_s},
        {{{u"downloaded_bytes"_s, 1000}, {u"total_size_bytes"_s, 1000}}, u"100%"_s},
    };
    for (const auto &[status, expected] : cases)
        EXPECT_EQ(LmStudioDownloads::progressText(status), expected);
}

TEST_F(ServerDownloadsFixture, UnslothEnsuredOncePerModelAndLength)
{
    // The server keeps reporting 4096, even after a load, so whether a load is needed depends only
    // on the length wanted in the request.
    server.route("GET", u"/api/inference/status"_s,
                 Response::json(R"({"loaded":true,"model_identifier":"org/m","context_length":4096})"));
    server.route("POST", u"/api/inference/load"_s, Response::json("{}"));
    auto &p = make();
    AppSettings request = p.settings();
    request.activeProviderKind = u"unsloth"_s;
    request.selectedModel = u"org/m"_s;
    request.contextWindow = 8192;
    int loadingCalls = 0;
    TestUtil::await(p.unslothLoading().ensureLoadContext(request, [&] { ++loadingCalls; }));
    // The callback runs once, for the load that is really needed: 8192 is wanted and 4096 is
    // loaded.
    EXPECT_EQ(loadingCalls, 1);
    ASSERT_EQ(server.requestCount(u"/api/inference/load"_s), 1);
    // The body is read from the last request, so the load has to be the final thing sent, after
    // the status check.
    EXPECT_EQ(json::parse(server.lastRequest().body.toStdString())["max_seq_length"], 8192);
    // Same model and length: nothing is sent.
    server.clearRequests();
    TestUtil::await(p.unslothLoading().ensureLoadContext(request, {}));
    EXPECT_EQ(server.requestCount(), 0);
    // Already loaded as wanted: remembered after one status read, no load.
    request.contextWindow = 4096;
    // The changed length makes this a new pair of model and length, so the earlier result doesn't
    // count and the status is read again.
    TestUtil::await(p.unslothLoading().ensureLoadContext(request, {}));
    EXPECT_EQ(server.requestCount(u"/api/inference/status"_s), 1);
    EXPECT_EQ(server.requestCount(u"/api/inference/load"_s), 0);
    // No wanted length: nothing at all.
    server.clearRequests();
    // Zero stands for no wanted length, so there is nothing to compare and not even the status is
    // read.
    request.contextWindow = 0;
    TestUtil::await(p.unslothLoading().ensureLoadContext(request, {}));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ServerDownloadsFixture, FailedUnslothLoadIsTriedAgain)
{
    server.route("GET", u"/api/inference/status"_s, Response::json(R"({"loaded":false})"));
    // The first load fails and the second succeeds, so two load requests prove that the failure
    // wasn't remembered as done.
    server.routeSequence("POST", u"/api/inference/load"_s,
                         {Response::json(R"({"detail":"out of memory"})", 500), Response::json("{}")});
    auto &p = make();
    AppSettings request = p.settings();
    request.activeProviderKind = u"unsloth"_s;
    request.selectedModel = u"org/m:Q4_K_M"_s;
    // The wanted length comes from loadContextLength here, not from the context window as in the
    // previous test. It becomes the part after the @ in the key.
    request.loadContextLength = 16384;
    TestUtil::await(p.unslothLoading().ensureLoadContext(request, {}));
    // The key is only set after success. Had the failed attempt set it, the next call would send
    // nothing.
    EXPECT_EQ(SettingsProviderTestPeer::unslothEnsuredKey(p), std::nullopt);
    TestUtil::await(p.unslothLoading().ensureLoadContext(request, {}));
    EXPECT_EQ(server.requestCount(u"/api/inference/load"_s), 2);
    EXPECT_EQ(SettingsProviderTestPeer::unslothEnsuredKey(p), u"org/m:Q4_K_M@16384"_s);
    // A declined reload is not forced.
    SettingsProviderTestPeer::unslothEnsuredKey(p).reset();
    // The ensured key is cleared just before this. Left in place, it would explain the missing
    // requests by itself, and the declined key would go untested.
    SettingsProviderTestPeer::unslothDeclinedKey(p) = u"org/m:Q4_K_M@16384"_s;
    server.clearRequests();
    TestUtil::await(p.unslothLoading().ensureLoadContext(request, {}));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ServerDownloadsFixture, UnslothLoadAndUnloadFromTheSelection)
{
    server.route("POST", u"/api/inference/load"_s, Response::json("{}"));
    server.route("POST", u"/api/inference/unload"_s, Response::json("{}"));
    server.route("GET", u"/api/inference/status"_s, Response::json(R"({"loaded":false})"));
    server.route("GET", u"/v1/models"_s, Response::json(R"({"data":[]})"));

    // This provider has the server address from make(), but no Unsloth entry in the list, and that
    // alone makes the unload fail.
    auto &none = make();
    SettingsProviderTestPeer::record(none).activeProviderKind = u"unsloth"_s;
    EXPECT_FALSE(TestUtil::await(none.unloadSpecificModel(u"org/m"_s)));
    EXPECT_EQ(none.connectionError(), u"No Unsloth server configured"_s);

    // The entry's address ends in /v1, yet the load, unload and status routes lie outside that
    // path, so the suffix must not end up in those requests. Both fields are set before make(),
    // which replaces the provider that none refers to.
    fake.providers = {fakeCloudProvider(u"u1"_s, CloudApiType::unsloth, server.baseUrlString() + u"/v1"_s)};
    fake.activeProviderId = u"u1"_s;
    auto &p = make();
    SettingsProviderTestPeer::record(p).activeProviderKind = u"unsloth"_s;
    SettingsProviderTestPeer::record(p).loadContextLength = 8192;
    EXPECT_TRUE(TestUtil::await(p.loadSpecificModel(u"org/m:Q8_0"_s, nullptr)));
    EXPECT_EQ(p.loadingModelId(), std::nullopt);
    // A load chosen by hand sets the same key as ensureLoadContext, model and length joined by @,
    // here with 8192 from the settings.
    EXPECT_EQ(SettingsProviderTestPeer::unslothEnsuredKey(p), u"org/m:Q8_0@8192"_s);
    ASSERT_EQ(server.requestCount(u"/api/inference/load"_s), 1);

    EXPECT_TRUE(TestUtil::await(p.unloadSpecificModel(u"org/m:Q8_0"_s)));
    // After an unload the model is no longer known to be loaded; a key left behind would make a
    // later ensureLoadContext skip the load it needs.
    EXPECT_EQ(SettingsProviderTestPeer::unslothEnsuredKey(p), std::nullopt);

    // The path gets a new answer, so the same call that succeeded above now fails.
    server.route("POST", u"/api/inference/load"_s, Response::json(R"({"detail":"no GPU"})", 500));
    EXPECT_FALSE(TestUtil::await(p.loadSpecificModel(u"org/m:Q8_0"_s, nullptr)));
    EXPECT_TRUE(p.connectionError() && p.connectionError()->startsWith(u"Failed to load model: "_s));
    // The loading mark is cleared after a failure as well as after a success, so the model isn't
    // shown as loading for good.
    EXPECT_EQ(p.loadingModelId(), std::nullopt);
}
