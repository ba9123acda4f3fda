// The view models of the set-up, race and history screens.
#include "ArenaTestSupport.h"
#include "screens/arena/ArenaHistoryModel.h"
#include "screens/arena/ArenaRaceModel.h"
#include "screens/arena/ArenaSetupModel.h"
#include "services/arena/BenchmarkService.h"
#include "services/cloud/LocalCloudBackend.h"
#include "support/TestUtil.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace
{

// The log entry is written when the hook is called, so the order of entries is the order in which
// the model used its hooks. The ids come by value, as a copy of what the fixture held at that
// call.
QCoro::Task<QStringList> setupListing(QStringList *log, QStringList ids)
{
    log->append(QStringLiteral("list"));
    co_return ids;
}

QCoro::Task<> setupUnload(QStringList *log)
{
    log->append(QStringLiteral("unload"));
    co_return;
}

// Stands in for saving the settings: the fixture's copy is overwritten, and the model reads the
// new values back through the getter given to setSettingsAccess().
QCoro::Task<> setupStore(AppSettings *stored, AppSettings next)
{
    *stored = std::move(next);
    co_return;
}

QCoro::Task<DeviceCapability> screenDevice()
{
    co_return DeviceCapability{.deviceName = QStringLiteral("Studio"), .ramGb = 8};
}

// The contestant is taken by value because a generator's body first runs when it is iterated,
// after the hook that made it has returned. A reference to the hook's argument could be dead by
// then. Contestant "a" reports 30 t/s and the others 10 with the same first-token time, so "a"
// wins a race that uses this stream.
QCoro::AsyncGenerator<ArenaStreamEvent> screenStream(ArenaContestant contestant)
{
    ArenaStreamEvent delta = ArenaStreamEvent::delta(contestant.id + QStringLiteral(" says hello"));
    co_yield delta;
    ArenaStreamEvent done = ArenaStreamEvent::done(ArenaMetrics{
        .tokensPerSecond = contestant.id == QLatin1String("a") ? 30.0 : 10.0, .ttftMs = 100, .outputTokens = 5});
    co_yield done;
}

// Number of silent streams now inside their loop. It is shared by the tests of this process, so a
// test that starts such a stream waits for 0 before it ends; otherwise a later test that expects
// exactly 1 would count a leftover.
int g_silentScreenStreams = 0;

// Sends no event at all and ends only once cancel() returns true, polled every 2 ms. The counter
// therefore drops a moment after the stop, not during it, and tests have to wait for it.
QCoro::AsyncGenerator<ArenaStreamEvent> screenSilentStream(std::function<bool()> cancel)
{
    ++g_silentScreenStreams;
    while (!cancel()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    --g_silentScreenStreams;
}

// Only the stream and the device are replaced. This stream ignores its cancel callback, so tests
// about stopping put screenSilentStream() in its place.
ArenaRaceHooks screenRaceHooks()
{
    ArenaRaceHooks hooks;
    hooks.stream = [](const ArenaContestant &c, const AppSettings &, std::function<bool()>, const QString &) {
        return screenStream(c);
    };
    hooks.device = screenDevice;
    return hooks;
}

// The model id falls back to the contestant id, and the provider id is built from the contestant
// id. Two contestants with different ids thus differ in both unless a test says otherwise. The
// display name takes the id in capitals: "a" becomes "Model A".
ArenaContestant screenContestant(const char *id, const char *kind = "cloud", const char *model = nullptr)
{
    ArenaContestant c;
    c.id = QString::fromLatin1(id);
    c.displayName = QStringLiteral("Model ") + QString::fromLatin1(id).toUpper();
    c.providerKind = QString::fromLatin1(kind);
    c.modelId = QString::fromLatin1(model ? model : id);
    c.cloudProviderId = QStringLiteral("p-") + c.id;
    return c;
}

// Gives the tests a set-up model whose settings, LM Studio calls and race hooks live in the
// fixture. The hooks read the members when they are called, so a test can change `stored` or
// `listed` between two starts without setting the hooks again.
class ArenaSetupScreenModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.setSettingsAccess([this] { return stored; },
                                [this](AppSettings next) { return setupStore(&stored, std::move(next)); });
        ArenaSetupModel::Hooks hooks;
        hooks.listLmStudioModels = [this](AppSettings) { return setupListing(&log, listed); };
        hooks.unloadLmStudioModels = [this](AppSettings) { return setupUnload(&log); };
        hooks.raceHooks = screenRaceHooks;
        model.setHooks(hooks);
    }

    // Waits for the whole start, consent included. A test that reaches the consent step must have
    // a handler connected that answers it, or have acceptance already stored. No value means the
    // start was refused or given up.
    std::optional<ArenaRaceParams> start() { return TestUtil::await(model.start()); }

    ArenaSetupModel model;
    AppSettings stored;
    QStringList log;
    QStringList listed;
};

} // namespace

TEST_F(ArenaSetupScreenModel, StartRefusesWhatCannotRaceBeforeAskingAnything)
{
    QSignalSpy messages(&model, &ArenaSetupModel::message);
    QSignalSpy consent(&model, &ArenaSetupModel::consentRequested);
    EXPECT_FALSE(start());
    ASSERT_TRUE(model.addContestant(screenContestant("a", "lmStudio")));
    EXPECT_FALSE(start()); // a speed race needs two
    // Compare mode accepts a single contestant, so this start gets past the count check and fails
    // on the blank prompt. Unload first is on with an LM Studio contestant present, so an unload
    // that ran too early would show up in the log.
    model.setCompareMode(true);
    model.setUnloadFirst(true);
    model.setPrompt(QStringLiteral("   "));
    EXPECT_FALSE(start());
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("Add a model to race."));
    EXPECT_EQ(messages[1][0].toString(), QStringLiteral("Add at least two models to race."));
    EXPECT_EQ(messages[2][0].toString(), QStringLiteral("Enter a prompt."));
    // No consent asked and nothing unloaded for a start that cannot go ahead.
    EXPECT_EQ(consent.size(), 0);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ArenaSetupScreenModel, ConsentIsAskedOnceAndNotNowStillRaces)
{
    ASSERT_TRUE(model.addContestant(screenContestant("a")));
    model.setCompareMode(true);
    // The outer spaces and the line break must be gone from the prompt that reaches the race.
    model.setPrompt(QStringLiteral("  Hello there \n"));
    QSignalSpy consent(&model, &ArenaSetupModel::consentRequested);
    // The handler runs while the outer start() is still waiting for its answer, so the inner
    // start() is a true second call in the middle of the first. It has to return without a value
    // and without asking again, or this handler would be entered once more.
    QObject::connect(&model, &ArenaSetupModel::consentRequested, &model, [this] {
        // A second tap while the dialog is open is ignored.
        EXPECT_FALSE(TestUtil::await(model.start()).has_value());
        // Answer 0 accepts the race but not the sharing: acceptance is stored as true and sharing
        // as false.
        model.answerConsent(0);
    });
    const std::optional<ArenaRaceParams> params = start();
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->prompts, QStringList({QStringLiteral("Hello there")}));
    EXPECT_FALSE(params->promptSetId.has_value());
    EXPECT_EQ(params->mode, ArenaMode::compare);
    EXPECT_TRUE(stored.hasAcceptedArenaDataShare);
    EXPECT_FALSE(stored.arenaShareAnonymousResults);
    EXPECT_EQ(consent.size(), 1);
    // Removes the handler but not the spy, which is a receiver of its own. With nobody left to
    // answer, the next start can finish only because the stored acceptance is used.
    QObject::disconnect(&model, &ArenaSetupModel::consentRequested, &model, nullptr);
    EXPECT_TRUE(start().has_value());
    EXPECT_EQ(consent.size(), 1);
}

TEST_F(ArenaSetupScreenModel, ClosingTheConsentStoresNothing)
{
    ASSERT_TRUE(model.addContestant(screenContestant("a")));
    ASSERT_TRUE(model.addContestant(screenContestant("b")));
    // Answer -1 is a closed dialog: the start is given up and acceptance stays unset, so the next
    // start asks again.
    QObject::connect(&model, &ArenaSetupModel::consentRequested, &model, [this] { model.answerConsent(-1); });
    EXPECT_FALSE(start().has_value());
    EXPECT_FALSE(stored.hasAcceptedArenaDataShare);
    // The starting flag must fall on this path too, since a start made while another is under way
    // is ignored.
    EXPECT_FALSE(model.starting());

    // The old handler has to go first. Handlers run in the order they were connected, so it would
    // answer -1 before the new one could answer 1.
    QObject::disconnect(&model, &ArenaSetupModel::consentRequested, &model, nullptr);
    QObject::connect(&model, &ArenaSetupModel::consentRequested, &model, [this] { model.answerConsent(1); });
    // With quick off the prompts come from the standard set, and its id and version travel with
    // them. A prompt typed for a comparison carries no set id.
    model.setQuick(false);
    const std::optional<ArenaRaceParams> params = start();
    ASSERT_TRUE(params.has_value());
    EXPECT_TRUE(stored.arenaShareAnonymousResults);
    EXPECT_EQ(params->prompts.size(), 3);
    EXPECT_EQ(params->promptSetId, QStringLiteral("standard"));
    EXPECT_EQ(params->promptSetVersion, 1);
}

TEST_F(ArenaSetupScreenModel, LmStudioModelsAreUnloadedThenChecked)
{
    // Acceptance is stored beforehand, as this test connects no handler that could answer the
    // consent.
    stored.hasAcceptedArenaDataShare = true;
    ASSERT_TRUE(model.addContestant(screenContestant("a", "lmStudio", "qwen")));
    ASSERT_TRUE(model.addContestant(screenContestant("b", "lmStudio", "gone-model")));
    model.setUnloadFirst(true);
    listed = {QStringLiteral("qwen")};
    QSignalSpy messages(&model, &ArenaSetupModel::message);
    EXPECT_FALSE(start().has_value());
    // The unload comes before the listing, and it has already happened when the missing model
    // makes the start fail.
    EXPECT_EQ(log, QStringList({"unload", "list"}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(),
              QStringLiteral("LM Studio no longer lists: gone-model. Refresh models in Settings and re-add them to the "
                             "race."));
    EXPECT_EQ(messages[0][1].toInt(), 5000);
    // The listing is read afresh at each start, so the same set-up goes through once the model is
    // back.
    listed << QStringLiteral("gone-model");
    EXPECT_TRUE(start().has_value());
}

TEST_F(ArenaSetupScreenModel, SlotsColoursAndOptions)
{
    QSignalSpy messages(&model, &ArenaSetupModel::message);
    ArenaContestant a = screenContestant("a", "lmStudio", "same");
    a.color = model.nextColor();
    ASSERT_TRUE(model.addContestant(a));
    // A duplicate is judged by provider kind and model, not by contestant id: "a2" is refused
    // although its id is new, while "a3" gets in with the same model under another kind.
    EXPECT_FALSE(model.addContestant(screenContestant("a2", "lmStudio", "same")));
    EXPECT_TRUE(model.addContestant(screenContestant("a3", "parvelDesktop", "same")));
    // Two contestants are in, so the third palette entry comes next, even though "a3" never took a
    // colour from nextColor().
    EXPECT_EQ(model.nextColor(), ArenaSetupModel::palette()[2]);
    EXPECT_TRUE(model.addContestant(screenContestant("c", "onDeviceGguf", "tiny-1")));
    EXPECT_TRUE(model.addContestant(screenContestant("d", "onDeviceGguf", "tiny-2")));
    // The four places are held by a, a3, c and d. The two refusals before this point added
    // nothing, so they use up no place.
    EXPECT_FALSE(model.addContestant(screenContestant("e", "cloud")));
    EXPECT_FALSE(model.canAdd());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("Already in this race."));
    EXPECT_EQ(messages[1][0].toString(), QStringLiteral("Up to 4 per race."));
    EXPECT_TRUE(model.onDeviceNote().startsWith(QLatin1String("2 on-device models always run one at a time.")));
    EXPECT_TRUE(model.showsUnloadOption());
    EXPECT_FALSE(model.hasSameProviderMulti());

    // Letters follow the position in the list, not the contestant: with "a" gone, "a3" moves up
    // and becomes A.
    model.removeContestant(QStringLiteral("a"));
    const QVariantList slots = model.slotsForQml();
    ASSERT_EQ(slots.size(), 3);
    EXPECT_EQ(slots[0].toMap()[QStringLiteral("letter")].toString(), QStringLiteral("A"));
    EXPECT_EQ(slots[0].toMap()[QStringLiteral("id")].toString(), QStringLiteral("a3"));

    // This model has no settings access and no LM Studio hooks, so adding contestants must work
    // without either.
    ArenaSetupModel two;
    ArenaSetupModel::Hooks quiet;
    quiet.raceHooks = screenRaceHooks;
    two.setHooks(quiet);
    ArenaContestant x = screenContestant("x", "lmStudio", "m1");
    ArenaContestant y = screenContestant("y", "lmStudio", "m2");
    // screenContestant() gives the two different provider ids. Clearing them leaves only the
    // provider kind, which they share.
    x.cloudProviderId.reset();
    y.cloudProviderId.reset();
    two.addContestant(x);
    two.addContestant(y);
    EXPECT_TRUE(two.hasSameProviderMulti());
    EXPECT_TRUE(two.lmStudioMulti());

    // One memory size from each band. 4.0 still belongs to the lowest band and 4.5 to the next.
    const std::pair<double, const char *> hints[] = {
        {4.0, "Up to ~1.5B GGUF"}, {4.5, "Up to ~3B GGUF"}, {6.5, "Up to ~4B GGUF"}, {8.5, "Up to ~7B Q4 (CPU tight)"}};
    for (const auto &[ram, hint] : hints) {
        EXPECT_EQ(ArenaSetupModel::deviceHint(ram), QString::fromUtf8(hint)) << ram;
    }
    // A long sample is cut at the end of a word, here after 28 characters, and the ellipsis
    // follows without a space. A short one comes back unchanged.
    EXPECT_EQ(
        ArenaSetupModel::sampleChipLabel(QStringLiteral("Explain quantum entanglement to a curious 12-year-old.")),
        QStringLiteral("Explain quantum entanglement…"));
    EXPECT_EQ(ArenaSetupModel::sampleChipLabel(QStringLiteral("Short")), QStringLiteral("Short"));
    model.setCompareMode(true);
    EXPECT_EQ(model.startLabel(), QStringLiteral("Start compare"));
    model.setCompareMode(false);
    model.setQuick(false);
    EXPECT_EQ(model.startLabel(), QStringLiteral("Start race"));
}

// Logs before it throws, so a failed read counts as a call too. As this is a coroutine, the
// exception is kept in the task and reaches the model where it awaits the count, not where it
// calls the hook.
QCoro::Task<int> setupLoadedCount(QStringList *log, std::optional<int> count)
{
    log->append(QStringLiteral("count"));
    if (!count) throw std::runtime_error("LM Studio is not running");
    co_return *count;
}

TEST_F(ArenaSetupScreenModel, TheLoadedModelHintTicksUnloadFirstAndNeverClearsIt)
{
    std::optional<int> loaded = 2;
    ArenaSetupModel::Hooks hooks;
    hooks.countLoadedLmStudioModels = [this, &loaded](AppSettings) { return setupLoadedCount(&log, loaded); };
    hooks.raceHooks = screenRaceHooks;
    // Replaces the whole set of hooks from SetUp(), so listing and unloading are not available in
    // this test. `loaded` is captured by reference, which lets the loop below change the count
    // without setting the hooks again.
    model.setHooks(hooks);
    const QString idle = QStringLiteral("Clears LM Studio / on-device memory before the race starts");

    // No LM Studio contestant: nothing is asked.
    ASSERT_TRUE(model.addContestant(screenContestant("a", "ollama")));
    TestUtil::await(model.refreshLoadedHint());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(model.unloadSubtitle(), idle);
    EXPECT_FALSE(model.unloadFirst());

    struct Case {
        std::optional<int> loaded;
        QString subtitle;
    };
    // The order matters: the counts above 0 come first, so the last two rows show that neither a
    // count of 0 nor a failed read clears the tick. Both fall back to the idle text.
    const QList<Case> cases = {
        {2, QStringLiteral("2 models currently loaded in LM Studio")},
        {1, QStringLiteral("1 model currently loaded in LM Studio")},
        {0, idle},
        {std::nullopt, idle}, // LM Studio cannot be read
    };
    ASSERT_TRUE(model.addContestant(screenContestant("b", "lmStudio")));
    for (const Case &c : cases) {
        loaded = c.loaded;
        TestUtil::await(model.refreshLoadedHint());
        EXPECT_EQ(model.unloadSubtitle(), c.subtitle) << c.loaded.value_or(-1);
        // Ticked by the first count above 0 and kept through later counts of none.
        EXPECT_TRUE(model.unloadFirst()) << c.loaded.value_or(-1);
    }
    // Unticked by hand, the option stays off when the next count is 0.
    model.setUnloadFirst(false);
    loaded = 0;
    TestUtil::await(model.refreshLoadedHint());
    EXPECT_FALSE(model.unloadFirst());
    // Four cases and the refresh after unticking make 5. The sixth is the count that adding the LM
    // Studio contestant sets off by itself.
    EXPECT_EQ(log.count(QStringLiteral("count")), 5 + 1); // one more from adding "b"
}

TEST(ArenaRaceScreenModel, SavesAtTheEndAndAgainForEachPick)
{
    // Declared first and so destroyed last: the backend works in this folder, the store and the
    // service use the backend, and the race uses the service.
    QTemporaryDir folder;
    LocalCloudBackend cloud(folder.path());
    cloud.initializeApp();
    ArenaHistoryStore store(&cloud);
    BenchmarkService service(&store, &cloud);
    ArenaRaceParams params;
    params.mode = ArenaMode::benchmark;
    params.prompts = ArenaPromptSet::standard().prompts;
    params.promptSetId = QStringLiteral("standard");
    params.promptSetVersion = 1;
    params.contestants = {screenContestant("a"), screenContestant("b")};
    // Sharing is what brings the "benchmarks" documents checked below into being, one for each
    // contestant.
    params.settings.arenaShareAnonymousResults = true;
    ArenaRaceModel race(params, screenRaceHooks(), &service);
    // A fixed clock makes the run id predictable, since it is "arena_" followed by the
    // milliseconds.
    race.setClock([] { return Timestamp::fromMillisecondsSinceEpoch(1741338300000); });
    EXPECT_EQ(race.title(), QStringLiteral("Speed race"));
    EXPECT_EQ(race.promptBarText(), QStringLiteral("Standard suite · 3 prompts"));
    TestUtil::await(race.run());

    EXPECT_EQ(race.runId(), QStringLiteral("arena_1741338300000"));
    EXPECT_EQ(race.savesStarted(), 1);
    EXPECT_TRUE(race.hasWinner());
    EXPECT_EQ(race.bannerText(), QStringLiteral("Model A · Cloud"));
    ArenaHistoryPage page = TestUtil::await(service.fetchHistory());
    ASSERT_EQ(page.runs.size(), 1);
    EXPECT_EQ(page.runs[0].winnerId, QStringLiteral("a"));
    EXPECT_EQ(page.runs[0].deviceName, QStringLiteral("Studio"));
    EXPECT_EQ(page.runs[0].platform, QStringLiteral("linux"));
    const auto shared = TestUtil::await(cloud.queryDocuments(CloudQuery{.collection = QStringLiteral("benchmarks")}));
    EXPECT_EQ(shared.size(), 2);

    // Picking the same contestant twice still starts a save each time: 1 at the end of the race
    // plus 3 picks makes 4. The saves share one run id, so the history keeps a single run, and the
    // shared results are not written a second time.
    race.pick(QStringLiteral("b"));
    race.pick(QStringLiteral("b"));
    race.pick(QStringLiteral("a"));
    EXPECT_EQ(race.savesStarted(), 4);
    page = TestUtil::await(service.fetchHistory());
    ASSERT_EQ(page.runs.size(), 1);
    EXPECT_EQ(page.runs[0].userPickId, QStringLiteral("a")); // the last pick is the one stored
    EXPECT_EQ(TestUtil::await(cloud.queryDocuments(CloudQuery{.collection = QStringLiteral("benchmarks")})).size(), 2);
}

TEST(ArenaRaceScreenModel, AStoppedRaceIsNeverSaved)
{
    ArenaRaceParams params;
    params.mode = ArenaMode::compare;
    params.prompts = {QStringLiteral("Hi")};
    params.contestants = {screenContestant("a")};
    ArenaRaceHooks hooks = screenRaceHooks();
    hooks.stream = [](const ArenaContestant &, const AppSettings &, std::function<bool()> cancel, const QString &) {
        return screenSilentStream(std::move(cancel));
    };
    QTemporaryDir folder;
    LocalCloudBackend cloud(folder.path());
    cloud.initializeApp();
    ArenaHistoryStore store(&cloud);
    BenchmarkService service(&store, &cloud);
    ArenaRaceModel race(params, hooks, &service);
    EXPECT_EQ(race.promptBarText(), QStringLiteral("Hi"));
    // begin() does not wait for the race, so stop() arrives while it is under way.
    race.begin();
    race.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return race.controller()->isFinished(); }, 5000));
    // A pick would normally start a save, but after a stop it must not.
    race.pick(QStringLiteral("a"));
    EXPECT_EQ(race.savesStarted(), 0);
    EXPECT_FALSE(race.hasWinner());
    EXPECT_EQ(race.bannerText(), QStringLiteral("No winner — every model failed or was cancelled."));
    // The abandoned stream sees the stop and ends.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_silentScreenStreams == 0; }, 5000));
}

TEST_F(ArenaSetupScreenModel, OneRaceAtATimeAndALeftRaceStopsAtOnce)
{
    ArenaRaceParams params;
    params.mode = ArenaMode::compare;
    params.prompts = {QStringLiteral("Hi")};
    params.contestants = {screenContestant("a")};
    ArenaRaceHooks hooks = screenRaceHooks();
    hooks.stream = [](const ArenaContestant &, const AppSettings &, std::function<bool()> cancel, const QString &) {
        return screenSilentStream(std::move(cancel));
    };
    QSignalSpy raceChanged(&model, &ArenaSetupModel::raceChanged);
    // No service is passed, and begin() is not called either: showing the race is what starts it,
    // as the counter reaching 1 proves. The QPointer turns null when the model deletes the race.
    QPointer<ArenaRaceModel> first = new ArenaRaceModel(params, hooks);
    model.showRace(first);
    ASSERT_EQ(model.race(), first.data());
    ASSERT_TRUE(QTest::qWaitFor([] { return g_silentScreenStreams == 1; }, 5000));
    EXPECT_TRUE(first->controller()->isRunning());

    // A second race shown while the first streams: the first stops and goes.
    QPointer<ArenaRaceModel> second = new ArenaRaceModel(params, hooks);
    model.showRace(second);
    // Accepts a race that is already deleted as well as one that is stopped and waits for
    // deletion; the next line waits for the deletion itself.
    EXPECT_TRUE(first.isNull() || first->isDisposed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return g_silentScreenStreams == 1; }, 5000)) << "two races stream at once";

    // The page is left: nothing streams any more, and the race is gone.
    model.closeRace();
    EXPECT_EQ(model.race(), nullptr);
    // `second` is used right after closeRace(), so the model must leave the deletion to the event
    // loop. Deleting at once would make this line read through a null pointer.
    EXPECT_TRUE(second->isDisposed());
    EXPECT_EQ(second->savesStarted(), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_silentScreenStreams == 0; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 5000));
    // Showing the first, replacing it and closing the second give one signal each. A replacement
    // is not reported as a close followed by a show.
    EXPECT_EQ(raceChanged.count(), 3);
}

TEST(ArenaHistoryScreenModel, RowsDeletionAndAFailedRead)
{
    QTemporaryDir folder;
    LocalCloudBackend cloud(folder.path());
    cloud.initializeApp();
    ArenaHistoryStore store(&cloud);
    BenchmarkService service(&store, &cloud);
    ArenaRun run;
    run.id = QStringLiteral("arena_1");
    // Built from local time, and the row shows local time, so the expected text does not depend on
    // the machine's time zone.
    run.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5)));
    run.promptLabel = QStringLiteral("Quick race");
    run.mode = ArenaMode::benchmark;
    run.deviceName = QStringLiteral("Studio");
    run.results = {ArenaContestantResult{.contestant = screenContestant("a")},
                   ArenaContestantResult{.contestant = screenContestant("b")}};
    run.winnerId = QStringLiteral("a");
    ASSERT_TRUE(TestUtil::await(store.savePrivate(run)));
    // A copy that is a day older and has no winner: it must come second, and its line must end
    // after the time, with no winner part.
    ArenaRun plain = run;
    plain.id = QStringLiteral("arena_0");
    plain.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 6), QTime(23, 59)));
    plain.winnerId.reset();
    ASSERT_TRUE(TestUtil::await(store.savePrivate(plain)));

    ArenaHistoryModel model;
    model.setService(&service);
    // Attached before the first load so that it watches the rows arrive and go. In Warning mode a
    // broken model rule is written to the log and does not fail the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    TestUtil::await(model.reload());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), ArenaHistoryModel::FirstLineRole).toString(),
              QStringLiteral("2 models · Studio"));
    EXPECT_EQ(model.data(model.index(0), ArenaHistoryModel::SecondLineRole).toString(),
              QStringLiteral("2025-03-07 09:05 · winner: Model A"));
    // In the row above, the winner id "a" was turned into its display name through the run's
    // results.
    EXPECT_EQ(model.data(model.index(1), ArenaHistoryModel::SecondLineRole).toString(),
              QStringLiteral("2025-03-06 23:59"));
    EXPECT_TRUE(model.data(model.index(0), ArenaHistoryModel::IsBenchmarkRole).toBool());

    TestUtil::await(model.removeRun(QStringLiteral("arena_1")));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0), ArenaHistoryModel::RunIdRole).toString(), QStringLiteral("arena_0"));
    // One row is still there, so this text depends on whether the last read failed, not on the
    // number of rows.
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("No saved runs yet"));

    // A store that cannot be read says so.
    LocalCloudBackend uninitialised(folder.path() + QStringLiteral("/other"));
    class FailingCloud : public LocalCloudBackend
    {
    public:
        using LocalCloudBackend::LocalCloudBackend;
        QCoro::Task<QList<CloudDocument>> queryDocuments(CloudQuery) override
        {
            // The co_return below is never reached, but it makes this function a coroutine.
            // Without it the error would leave the call itself instead of being raised where the
            // task is awaited.
            throw CloudError(QStringLiteral("unavailable"), QStringLiteral("offline"));
            co_return {};
        }
    };
    FailingCloud failing(folder.path() + QStringLiteral("/failing"));
    failing.initializeApp();
    ArenaHistoryStore failingStore(&failing);
    BenchmarkService failingService(&failingStore, &failing);
    model.setService(&failingService);
    TestUtil::await(model.reload());
    // The row left from the working store must not stay on screen beside the failure.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.failed());
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("History could not be loaded"));
}
