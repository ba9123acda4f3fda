// The race's schedule, prompts, stops and scores against scripted streams.
#include "services/arena/ArenaRace.h"
#include "ArenaTestSupport.h"
#include "screens/arena/ArenaController.h"
#include "screens/arena/ArenaResultsModel.h"
#include "support/TestUtil.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace
{

// Scripted answers per contestant and prompt, and a log of what ran when.
struct ScriptedArena {
    // Holds starts, ends, engine emptying and unloads in the order they happened, and tests
    // compare it line by line. An "end" line is written only when a script runs out, so a stopped
    // stream leaves a start without an end.
    QStringList log;
    QHash<QString, QList<QList<ArenaStreamEvent>>> scripts; // contestant id -> prompts -> events
    // Counts streams begun, not answers finished. The value before each increment picks the
    // script, so a contestant's second stream plays its second list of events.
    QHash<QString, int> promptsAsked;
    QSet<QString> silent; // never send anything until stopped
    // The race reads this object through a pointer set in scriptedHooks(). Within the streams its
    // time moves only where eventTimes has an entry, so timing checks do not depend on how fast
    // the machine is.
    ManualArenaClock clock;
    // The same list serves each prompt of a contestant. Events past its end leave the clock where
    // it was.
    QHash<QString, QList<double>> eventTimes; // contestant id -> clock time before each event
    // The two running counts are kept by RunningMark and fall back to 0 once the streams are gone.
    // The two max values only rise, so a test can check the greatest overlap after the race.
    int running = 0;
    int maxRunning = 0;
    int onDeviceRunning = 0;
    int maxOnDeviceRunning = 0;
};

// Counts one stream for as long as its coroutine frame lives. The destructor runs on a normal end,
// on an early co_return and when a generator is destroyed half-way, so the counts drop by each of
// these routes.
struct RunningMark {
    ScriptedArena *arena;
    bool onDevice;
    RunningMark(ScriptedArena *a, bool device) : arena(a), onDevice(device)
    {
        // The count goes up before the comparison, so this stream is part of the peak: a second
        // stream starting beside the first raises maxRunning from 1 to 2.
        arena->maxRunning = std::max(arena->maxRunning, ++arena->running);
        if (onDevice) arena->maxOnDeviceRunning = std::max(arena->maxOnDeviceRunning, ++arena->onDeviceRunning);
    }
    ~RunningMark()
    {
        --arena->running;
        if (onDevice) --arena->onDeviceRunning;
    }
};

// Plays one prompt of one contestant. The contestant, callback and prompt are taken by value
// because the coroutine keeps its parameters in its frame, while references could dangle after the
// first suspension. The arena stays a raw pointer and must outlive the stream.
QCoro::AsyncGenerator<ArenaStreamEvent> scriptedArenaStream(ScriptedArena *arena, ArenaContestant contestant,
                                                            std::function<bool()> shouldCancel, QString prompt)
{
    const RunningMark mark(arena, contestant.isOnDevice());
    // Post-increment: the first stream gets index 0 and leaves 1 behind. A contestant without an
    // entry starts at 0, since operator[] inserts a zero.
    const int index = arena->promptsAsked[contestant.id]++;
    arena->log << QStringLiteral("start %1 #%2").arg(contestant.id).arg(index);
    // A silent stream has logged its start and counts as running, but yields nothing. It looks at
    // shouldCancel every 2 ms, so it outlives a stop by a short while and tests have to wait for
    // it.
    if (arena->silent.contains(contestant.id)) {
        while (!shouldCancel()) {
            co_await QCoro::sleepFor(2ms);
        }
        co_return;
    }
    // A prompt without a script gets a successful default: contestant "a" on "P1" answers "a
    // answers P1" and reports 10 tokens per second, 100 ms and 20 tokens. Tests therefore script
    // only the contestants whose answers matter.
    const QList<ArenaStreamEvent> events =
        arena->scripts.value(contestant.id)
            .value(index,
                   {ArenaStreamEvent::delta(contestant.id + QStringLiteral(" answers ") + prompt),
                    ArenaStreamEvent::done(ArenaMetrics{.tokensPerSecond = 10, .ttftMs = 100, .outputTokens = 20})});
    const QList<double> times = arena->eventTimes.value(contestant.id);
    for (int i = 0; i < events.size(); ++i) {
        // The pause hands control back to the event loop before each event. Without it, one stream
        // could run to its end before another began, and the overlap counts would prove nothing.
        co_await QCoro::sleepFor(1ms);
        // A stop can arrive during the pause, so it is checked afterwards and before the event
        // goes out. Leaving here skips the "end" line.
        if (shouldCancel()) co_return;
        // The clock moves before the yield, so the race handles event i while the clock already
        // shows times[i].
        if (i < times.size()) arena->clock.now = times[i];
        ArenaStreamEvent event = events[i];
        co_yield event;
    }
    // Reached only when the reader asks for more after the last event. The exact logs below thus
    // also show that the race reads a stream to its end after "done".
    arena->log << QStringLiteral("end %1 #%2").arg(contestant.id).arg(index);
}

// Logs the request and finishes without suspending, so its log line marks the very point at which
// the race asked for an empty engine.
QCoro::Task<> scriptedPrepare(ScriptedArena *arena)
{
    arena->log << QStringLiteral("empty engine");
    co_return;
}

// Logs the instance id it was given, which lets tests tell an id reported by the server from a
// plain model id.
QCoro::Task<> scriptedUnload(ScriptedArena *arena, QString instanceId)
{
    arena->log << QStringLiteral("unload ") + instanceId;
    co_return;
}

QCoro::Task<DeviceCapability> scriptedDevice()
{
    co_return DeviceCapability{.deviceName = QStringLiteral("test box"), .ramGb = 16};
}

// Builds hooks that all work on one arena. The lambdas capture its raw address and the clock is a
// member of it, so the arena has to stay alive while streams run.
ArenaRaceHooks scriptedHooks(ScriptedArena *arena)
{
    ArenaRaceHooks hooks;
    // The hook receives the contestant and prompt by reference, and the call copies them into the
    // coroutine's by-value parameters before the lambda returns.
    hooks.stream = [arena](const ArenaContestant &c, const AppSettings &, std::function<bool()> cancel,
                           const QString &prompt) { return scriptedArenaStream(arena, c, std::move(cancel), prompt); };
    hooks.prepareForModelSwitch = [arena] { return scriptedPrepare(arena); };
    hooks.unloadLmStudio = [arena](AppSettings, QString id) { return scriptedUnload(arena, std::move(id)); };
    hooks.device = scriptedDevice;
    // The verdict ignores the device and looks at size alone: above 8000 MB is tight, anything
    // else runs. The 9000 MB that racer() sets is therefore tight.
    hooks.fit = [](const LocalModelSpec &catalogueModel, const std::optional<DeviceCapability> &) {
        return catalogueModel.sizeMb > 8000 ? ModelFit::tight : ModelFit::runs;
    };
    hooks.clock = &arena->clock;
    return hooks;
}

// Makes a contestant whose display name equals its id. On-device kinds also get a 9000 MB
// catalogue model, which gives the fit hook something to judge.
ArenaContestant racer(const char *id, const char *kind, const char *model = "model", const char *provider = nullptr)
{
    ArenaContestant c;
    c.id = QString::fromLatin1(id);
    c.displayName = c.id;
    c.providerKind = QString::fromLatin1(kind);
    c.modelId = QString::fromLatin1(model);
    // Without a provider argument the provider id stays at its default, as for the LM Studio and
    // on-device racers.
    if (provider) c.cloudProviderId = QString::fromLatin1(provider);
    // isOnDevice() is asked only after the kind has been set. Asked earlier, it would see a
    // contestant without its kind and the catalogue model could be left out.
    if (c.isOnDevice()) {
        LocalModelSpec catalogueModel;
        catalogueModel.id = c.modelId;
        catalogueModel.sizeMb = 9000;
        c.catalogueModel = catalogueModel;
    }
    return c;
}

// Takes the arena by non-const reference, so a temporary cannot be passed by mistake: the hooks
// keep its address after this call returns.
std::shared_ptr<ArenaRace> makeRace(ScriptedArena &arena, QList<ArenaContestant> contestants,
                                    ArenaSameProviderSchedule schedule = ArenaSameProviderSchedule::parallel,
                                    QStringList prompts = {QStringLiteral("P1")})
{
    return std::make_shared<ArenaRace>(std::move(contestants), std::move(prompts), schedule, AppSettings(),
                                       scriptedHooks(&arena));
}

// Drops the "end" lines for tests that care only about the order of starts and unloads.
QStringList withoutEnds(const QStringList &log)
{
    QStringList out;
    for (const QString &line : log) {
        if (!line.startsWith(QLatin1String("end "))) out << line;
    }
    return out;
}

} // namespace

// Runs the same pair under both schedules and expects the same log, so LM Studio models take turns
// even when the schedule says parallel.
TEST(ArenaRaceSchedule, LmStudioModelsRunInTurnAndAreUnloaded)
{
    for (const ArenaSameProviderSchedule schedule :
         {ArenaSameProviderSchedule::parallel, ArenaSameProviderSchedule::unloadBetween}) {
        ScriptedArena arena;
        // Contestant "a" reports an instance id in its done event and is unloaded as "model-a:2".
        // Contestant "b" uses the default script, which reports none, so its unload falls back to
        // the model id "model-b".
        arena.scripts[QStringLiteral("a")] = {
            {ArenaStreamEvent::delta(QStringLiteral("first")),
             ArenaStreamEvent{.type = ArenaStreamEventType::done, .modelInstanceId = QStringLiteral("model-a:2")}}};
        auto race = makeRace(arena, {racer("a", "lmStudio", "model-a"), racer("b", "lmStudio", "model-b")}, schedule);
        TestUtil::await(race->start());
        EXPECT_EQ(arena.log, QStringList({"start a #0", "end a #0", "unload model-a:2", "start b #0", "end b #0",
                                          "unload model-b"}));
        // The log alone would also show an overlap, but the peak count states the rule directly:
        // one model at a time.
        EXPECT_EQ(arena.maxRunning, 1);
    }

    // The same model twice: one unload at the end.
    ScriptedArena same;
    // Both contestants share model "m", so it has to stay loaded between them. An unload after "a"
    // would only force a reload for "b".
    auto race = makeRace(same, {racer("a", "lmStudio", "m"), racer("b", "lmStudio", "m")});
    TestUtil::await(race->start());
    EXPECT_EQ(withoutEnds(same.log), QStringList({"start a #0", "start b #0", "unload m"}));

    // A single LM Studio contestant is not unloaded.
    ScriptedArena single;
    race = makeRace(single, {racer("a", "lmStudio", "m")});
    TestUtil::await(race->start());
    EXPECT_EQ(withoutEnds(single.log), QStringList({"start a #0"}));
}

// Checks overlap by the greatest number of streams alive at once. Contestants sharing a provider
// id follow the schedule, different providers run side by side, and home host models take turns
// even under the parallel schedule.
TEST(ArenaRaceSchedule, ProvidersFollowTheScheduleAndNeverUnload)
{
    struct Case {
        const char *what;
        QList<ArenaContestant> field;
        ArenaSameProviderSchedule schedule;
        // The exact peak expected: 3 means all three streams overlapped at some moment, 1 means
        // that no two ever did.
        int together;
    };
    const QList<Case> cases = {
        {"one Ollama provider, parallel",
         {racer("a", "ollama", "x", "o"), racer("b", "ollama", "y", "o"), racer("c", "ollama", "z", "o")},
         ArenaSameProviderSchedule::parallel,
         3},
        {"one Ollama provider, in turn",
         {racer("a", "ollama", "x", "o"), racer("b", "ollama", "y", "o"), racer("c", "ollama", "z", "o")},
         ArenaSameProviderSchedule::unloadBetween,
         1},
        {"two cloud providers, in turn",
         {racer("a", "cloud", "x", "p1"), racer("b", "cloud", "y", "p2")},
         ArenaSameProviderSchedule::unloadBetween,
         2},
        {"one cloud provider, in turn",
         {racer("a", "cloud", "x", "p1"), racer("b", "cloud", "y", "p1")},
         ArenaSameProviderSchedule::unloadBetween,
         1},
        {"home host models always in turn",
         {racer("a", "parvelDesktop", "x"), racer("b", "parvelDesktop", "y")},
         ArenaSameProviderSchedule::parallel,
         1},
    };
    for (const Case &c : cases) {
        ScriptedArena arena;
        auto race = makeRace(arena, c.field, c.schedule);
        TestUtil::await(race->start());
        EXPECT_EQ(arena.maxRunning, c.together) << c.what;
        // Joining the log lets one search cover each line, whichever contestant it belongs to.
        EXPECT_FALSE(arena.log.join(u'|').contains(QLatin1String("unload"))) << c.what;
        ASSERT_TRUE(race->scoreboard().has_value()) << c.what;
        for (const ArenaContestantResult &r : race->results()) {
            EXPECT_EQ(r.status, ArenaContestantStatus::done) << c.what;
        }
    }
}

// Places a network model between two on-device ones, so the device models have to wait for each
// other without holding up the network model.
TEST(ArenaRaceSchedule, OnDeviceModelsNeverOverlapWhileANetworkModelRunsAlongside)
{
    ScriptedArena arena;
    QList<ArenaStreamEvent> longAnswer;
    // Ten chunks and a done event mean eleven pauses, which keeps the network stream alive long
    // enough to overlap a device model.
    for (int i = 0; i < 10; ++i) {
        longAnswer.append(ArenaStreamEvent::delta(QStringLiteral("word%1 ").arg(i)));
    }
    longAnswer.append(ArenaStreamEvent::done({}));
    arena.scripts[QStringLiteral("cloud")] = {longAnswer};
    auto race = makeRace(arena, {racer("d1", "onDeviceGguf", "tiny-1"), racer("cloud", "cloud", "gpt", "p1"),
                                 racer("d2", "onDeviceGguf", "tiny-2")});
    TestUtil::await(race->start());
    // Taken together, the two peaks show the rule: device models never exceed one at a time, yet
    // at least two streams overlapped, so the other one was the network model.
    EXPECT_EQ(arena.maxOnDeviceRunning, 1);
    EXPECT_GE(arena.maxRunning, 2);
    // The network model's lines may fall anywhere among the others. They are removed so that the
    // device order can be compared exactly.
    QStringList deviceLog;
    for (const QString &line : arena.log) {
        if (!line.contains(QLatin1String("cloud"))) deviceLog << line;
    }
    // The engine is emptied before and after each device model, which is why two such lines stand
    // between "d1" and "d2".
    EXPECT_EQ(deviceLog, QStringList({"empty engine", "start d1 #0", "end d1 #0", "empty engine", "empty engine",
                                      "start d2 #0", "end d2 #0", "empty engine"}));
    // Results keep the order of the contestants, not of finishing. Row 0 is "d1" with 9000 MB,
    // hence tight; row 1 is the network model, which has no catalogue model and gets no verdict.
    EXPECT_EQ(race->results()[0].fit, ModelFit::tight);
    EXPECT_FALSE(race->results()[1].fit.has_value());
}

// Sends three prompts to two contestants: "a" answers them all and "b" fails on its second.
TEST(ArenaRacePrompts, SuiteAnswersInOrderAndAggregates)
{
    ScriptedArena arena;
    arena.scripts[QStringLiteral("a")] = {
        {ArenaStreamEvent::delta(QStringLiteral("first answer")),
         ArenaStreamEvent::done({.tokensPerSecond = 50, .ttftMs = 200, .outputTokens = 100})},
        {ArenaStreamEvent::delta(QStringLiteral("second")),
         ArenaStreamEvent::done({.tokensPerSecond = 100, .ttftMs = 400, .outputTokens = 300})},
        {ArenaStreamEvent::delta(QStringLiteral("third")),
         ArenaStreamEvent::done({.tokensPerSecond = 100, .ttftMs = 300, .outputTokens = 100})},
    };
    arena.scripts[QStringLiteral("b")] = {
        {ArenaStreamEvent::delta(QStringLiteral("b first")), ArenaStreamEvent::done({.outputTokens = 2})},
        {ArenaStreamEvent::delta(QStringLiteral("b part")), ArenaStreamEvent::failure(QStringLiteral("HTTP 503"))},
    };
    auto race = makeRace(arena, {racer("a", "cloud", "x", "p1"), racer("b", "cloud", "y", "p2")},
                         ArenaSameProviderSchedule::parallel, {"P1", "P2", "P3"});
    TestUtil::await(race->start());

    const ArenaContestantResult &a = race->results()[0];
    EXPECT_EQ(a.status, ArenaContestantStatus::done);
    // The sample stays the first prompt's answer, although two later answers followed it.
    EXPECT_EQ(a.sampleAnswer, QStringLiteral("first answer"));
    EXPECT_EQ(a.samples.size(), 3);
    EXPECT_EQ(a.metrics.outputTokens, 500);
    // Each rate is turned back into time: 100 tokens at 50 per second take 2 s, 300 at 100 take 3
    // s and 100 at 100 take 1 s. The total is 500 tokens over 6 s, about 83.3 per second.
    EXPECT_DOUBLE_EQ(*a.metrics.tokensPerSecond, 500.0 / (2.0 + 3.0 + 1.0));
    EXPECT_DOUBLE_EQ(*a.metrics.ttftMs, 300.0);
    EXPECT_EQ(a.promptCount, 3);

    const ArenaContestantResult &b = race->results()[1];
    // One failed prompt makes the whole contestant an error, but the first answer stays readable
    // as its sample.
    EXPECT_EQ(b.status, ArenaContestantStatus::error);
    EXPECT_EQ(b.error, QStringLiteral("HTTP 503"));
    EXPECT_EQ(b.sampleAnswer, QStringLiteral("b first"));
    EXPECT_EQ(arena.promptsAsked.value(QStringLiteral("b")), 2); // the third prompt was never sent

    // A failed contestant does not prevent the scoreboard. It is built once the race ends, and "a"
    // wins it.
    ASSERT_TRUE(race->scoreboard().has_value());
    EXPECT_EQ(race->scoreboard()->winnerId, QStringLiteral("a"));
}

// The stream itself succeeds, with a chunk of three spaces and a done event. The race still
// reports an error, because blank text does not count as an answer.
TEST(ArenaRacePrompts, BlankAnswerIsNoResponse)
{
    ScriptedArena arena;
    arena.scripts[QStringLiteral("a")] = {{ArenaStreamEvent::delta(QStringLiteral("   ")), ArenaStreamEvent::done({})}};
    auto race = makeRace(arena, {racer("a", "cloud", "x", "p1")});
    TestUtil::await(race->start());
    EXPECT_EQ(race->results()[0].status, ArenaContestantStatus::error);
    EXPECT_EQ(race->results()[0].error, QStringLiteral("No response"));
    // The scoreboard exists even though no contestant answered; only its winner is empty.
    EXPECT_FALSE(race->scoreboard()->winnerId.has_value());
}

// Traces the estimated figures shown while an answer streams, then their replacement by the
// server's own.
TEST(ArenaRacePrompts, LiveMetricsFollowTheManualClock)
{
    ScriptedArena arena;
    arena.scripts[QStringLiteral("a")] = {{ArenaStreamEvent::reasoning(QStringLiteral("hmm")),
                                           ArenaStreamEvent::delta(QString(40, u'x')),
                                           ArenaStreamEvent::delta(QString(40, u'y')),
                                           ArenaStreamEvent::done({.tokensPerSecond = 7, .outputTokens = 20})}};
    // One time for each of the four events: reasoning at 400 ms, the two answer chunks at 900 and
    // 1900, done at 2000.
    arena.eventTimes[QStringLiteral("a")] = {400, 900, 1900, 2000};
    auto race = makeRace(arena, {racer("a", "cloud", "x", "p1")});
    QList<ArenaMetrics> seen;
    // Keeps a copy only while the figures are marked as estimates. Two entries are expected, one
    // for each answer chunk; the reasoning chunk and the final figures add none.
    race->onChange = [&](int row) {
        if (row == 0 && race->results()[0].metrics.tokensEstimated) seen.append(race->results()[0].metrics);
    };
    TestUtil::await(race->start());
    ASSERT_EQ(seen.size(), 2);
    // First chunk (the reasoning) at 400 ms; 10 estimated tokens at 900 ms: 10 over 0.5 s.
    EXPECT_EQ(seen[0].ttftMs, 400);
    // Forty characters count as 10 tokens, so the estimate uses four characters per token. After
    // the second chunk, 80 characters make 20.
    EXPECT_EQ(seen[0].outputTokens, 10);
    EXPECT_DOUBLE_EQ(*seen[0].tokensPerSecond, 20.0);
    EXPECT_EQ(seen[1].outputTokens, 20);
    // The rate counts from the first chunk, not from the start: 1900 - 400 = 1500 ms, so 20 tokens
    // over 1.5 s give about 13.3 per second.
    EXPECT_DOUBLE_EQ(*seen[1].tokensPerSecond, 20 / 1.5);
    // Total time, unlike the rate, includes the wait for the first chunk: 1900 ms rather than
    // 1500.
    EXPECT_EQ(seen[1].totalMs, 1900);
    // The server's figures replace the estimate at the end.
    EXPECT_EQ(race->results()[0].metrics.tokensPerSecond, 7);
}

// Stops a race in which two contestants are streaming without output and a third has not begun.
TEST(ArenaRaceStop, StopCancelsWaitingAndStreamingAtOnce)
{
    ScriptedArena arena;
    arena.silent = {QStringLiteral("a"), QStringLiteral("b")};
    // "a" and "b" stream from separate providers (a server that never sends a
    // first token); "c" waits behind "b".
    auto race = makeRace(
        arena, {racer("a", "cloud", "x", "p1"), racer("b", "ollama", "y", "o"), racer("c", "ollama", "z", "o")},
        ArenaSameProviderSchedule::unloadBetween);
    bool ended = false;
    // The lambda captures nothing and takes its values as parameters. Parameters live in the
    // coroutine frame, whereas captures belong to the lambda object and would be lost if that went
    // away first.
    auto run = [](std::shared_ptr<ArenaRace> r, bool *done) -> QCoro::Task<> {
        co_await r->start();
        *done = true;
    };
    QCoro::Task<> task = run(race, &ended);
    // Runs the event loop until both silent streams have started; a stop before that would not
    // test streaming contestants.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arena.running == 2; }, 5000));
    EXPECT_EQ(race->results()[2].status, ArenaContestantStatus::pending);
    race->cancel();
    // No event loop turn lies between cancel() and this check. The stop must therefore finish
    // start() within the call itself, without waiting for the silent streams to notice.
    EXPECT_TRUE(ended);
    EXPECT_TRUE(race->isFinished());
    EXPECT_FALSE(race->isRunning());
    // A stopped race has finished but gives no scoreboard, so callers cannot take "finished" to
    // mean "scored".
    EXPECT_FALSE(race->scoreboard().has_value());
    for (const ArenaContestantResult &r : race->results()) {
        EXPECT_EQ(r.status, ArenaContestantStatus::cancelled);
    }
    // The silent streams see the stop and end; the waiting one never starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arena.running == 0; }, 5000));
    // A count of 0 shows that no stream was ever opened for "c": the stop of "b" did not let the
    // next in line through.
    EXPECT_EQ(arena.promptsAsked.value(QStringLiteral("c")), 0);
    race->cancel(); // after the end: nothing changes
    EXPECT_TRUE(race->isFinished());
}

// Covers calls made before the start and after the end, where the race has to keep its state.
TEST(ArenaRaceStop, PicksStartsAndCancelsOutsideARace)
{
    ScriptedArena arena;
    auto race = makeRace(arena, {racer("a", "cloud", "x", "p1"), racer("b", "cloud", "y", "p2")});
    // A stop before the start leaves no mark, so the race can still be started normally below.
    race->cancel(); // before the start: nothing
    EXPECT_FALSE(race->isCancelled());
    TestUtil::await(race->start());
    // A copy of the log from the first run. Any stream opened by the second start() would add a
    // line and break the comparison.
    const QStringList log = arena.log;
    TestUtil::await(race->start()); // a finished race never starts again
    EXPECT_EQ(arena.log, log);

    race->setUserPick(QStringLiteral("a"));
    EXPECT_EQ(race->userPickId(), QStringLiteral("a"));
    race->setUserPick(QStringLiteral("b"));
    EXPECT_EQ(race->userPickId(), QStringLiteral("b"));
    // Picking the contestant already picked clears the choice, while picking another one replaces
    // it. There is no separate call for clearing here.
    race->setUserPick(QStringLiteral("b"));
    EXPECT_FALSE(race->userPickId().has_value());
    EXPECT_EQ(race->resultFor(QStringLiteral("b"))->contestant.modelId, QStringLiteral("y"));
    // An unknown id gives a null pointer, so callers have to check the result before using it.
    EXPECT_EQ(race->resultFor(QStringLiteral("zz")), nullptr);
    EXPECT_EQ(race->displayPrompt(), QStringLiteral("P1"));
}

// Deletes the controller while its only stream is waiting, then checks that both the stream and
// the race go away.
TEST(ArenaRaceController, DeletingTheControllerMidRaceIsSafe)
{
    ScriptedArena arena;
    arena.silent = {QStringLiteral("a")};
    auto *controller = new ArenaController({racer("a", "cloud", "x", "p1")}, {QStringLiteral("P1")},
                                           ArenaSameProviderSchedule::parallel, AppSettings(), scriptedHooks(&arena));
    // A weak pointer watches the race without keeping it alive. A shared one would make the expiry
    // check below impossible to meet.
    std::weak_ptr<ArenaRace> race = controller->sharedRace();
    QCoro::Task<> task = controller->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arena.running == 1; }, 5000));
    delete controller;
    // The wait is also needed for the arena, a local that the stream still points to until it has
    // seen the stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arena.running == 0 && race.expired(); }, 5000));
}

// Compares how often the controller reports a change with how often the model tells its views.
TEST(ArenaRaceController, ResultsReachTheModelOncePerFrame)
{
    ScriptedArena arena;
    QList<ArenaStreamEvent> many;
    for (int i = 0; i < 50; ++i) {
        many.append(ArenaStreamEvent::delta(QStringLiteral("w%1 ").arg(i)));
    }
    many.append(ArenaStreamEvent::done({}));
    arena.scripts[QStringLiteral("a")] = {many};
    ArenaController controller({racer("a", "cloud", "x", "p1"), racer("b", "cloud", "y", "p2")}, {QStringLiteral("P")},
                               ArenaSameProviderSchedule::parallel, AppSettings(), scriptedHooks(&arena));
    ArenaResultsModel *model = controller.resultsModel();
    // Checks the model's signals and indexes as they happen. In this mode a problem is written as
    // a warning and does not itself fail the test.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy rowSignals(&controller, &ArenaController::resultChanged);
    QSignalSpy modelChanges(model, &QAbstractItemModel::dataChanged);
    TestUtil::await(controller.start());
    // Sends out changes still waiting for the next frame, so the reads and counts below see the
    // final state.
    model->flush();
    EXPECT_GT(rowSignals.size(), 50);
    // Every flush names each changed row once; far fewer than the chunks.
    EXPECT_LT(modelChanges.size(), rowSignals.size());
    ASSERT_EQ(model->rowCount(), 2);
    const QModelIndex first = model->index(0);
    EXPECT_TRUE(model->data(first, ArenaResultsModel::ContentRole).toString().startsWith(QLatin1String("w0 w1")));
    EXPECT_EQ(model->data(first, ArenaResultsModel::StatusRole).toString(), QStringLiteral("done"));
    // The two ranks must be 1 and 2, but either contestant may come first, so only their sum is
    // checked.
    EXPECT_EQ(model->data(first, ArenaResultsModel::RankRole).toInt() +
                  model->data(model->index(1), ArenaResultsModel::RankRole).toInt(),
              3);

    // Rows marked many times before one flush give one change each.
    modelChanges.clear();
    // Forty marks over two rows. Had the model signalled for each mark, the count below would be
    // 40 instead of 2.
    for (int i = 0; i < 20; ++i) {
        model->markDirty(0);
        model->markDirty(1);
    }
    model->flush();
    EXPECT_EQ(modelChanges.size(), 2);
}

// What a card shows of each result: the answer without reasoning or image
// markers, the reasoning streamed or found in the answer, the fit cell, the
// detail chips and the prompt progress.
TEST(ArenaRaceController, CardRolesShowWhatTheCardDraws)
{
    ScriptedArena arena;
    // Here the reasoning sits inside the answer text and the image marker contains a line break,
    // so the clean-up has to work across lines.
    arena.scripts[QStringLiteral("a")] = {
        {ArenaStreamEvent::delta(QStringLiteral("<think>weigh it</think>[IMG_PROMPT: a red\nbike] Bikes balance.")),
         ArenaStreamEvent::done({})}};
    arena.scripts[QStringLiteral("b")] = {{ArenaStreamEvent::reasoning(QStringLiteral("streamed thoughts")),
                                           ArenaStreamEvent::delta(QStringLiteral("Gyro. [IMG_PROMPT: still open")),
                                           ArenaStreamEvent::done({})}};
    ArenaContestant a = racer("a", "cloud", "org/qwen3-8b", "p1");
    a.paramsB = 8;
    a.quant = QStringLiteral("Q4_K_M");
    // 5120 MB divided by 1024 gives the "5.0 GB" chip expected below.
    a.sizeMb = 5120;
    a.arch = QStringLiteral("qwen3");
    // Without a catalogue entry an on-device model has no verdict.
    ArenaContestant c = racer("c", "onDeviceGguf", "small");
    // Removes the catalogue model that racer() adds to on-device contestants, which leaves nothing
    // for the fit hook to judge.
    c.catalogueModel.reset();
    ArenaController controller({a, racer("b", "onDeviceGguf", "tiny"), c}, {QStringLiteral("P")},
                               ArenaSameProviderSchedule::parallel, AppSettings(), scriptedHooks(&arena));
    TestUtil::await(controller.start());
    ArenaResultsModel *model = controller.resultsModel();
    const auto role = [model](int row, int r) { return model->data(model->index(row), r); };

    EXPECT_EQ(role(0, ArenaResultsModel::AnswerRole).toString(), QStringLiteral("Bikes balance."));
    EXPECT_EQ(role(0, ArenaResultsModel::ReasoningRole).toString(), QStringLiteral("weigh it"));
    // A network model runs elsewhere, so its fit cell reads "server" instead of a verdict about
    // this device.
    EXPECT_EQ(role(0, ArenaResultsModel::FitRole).toString(), QStringLiteral("server"));
    EXPECT_EQ(role(0, ArenaResultsModel::ProviderKindRole).toString(), QStringLiteral("cloud"));
    EXPECT_EQ(role(0, ArenaResultsModel::DetailChipsRole).toStringList(),
              QStringList(
                  {QStringLiteral("8B"), QStringLiteral("Q4_K_M"), QStringLiteral("5.0 GB"), QStringLiteral("qwen3")}));
    // An unterminated marker is cut to the end; streamed reasoning wins.
    EXPECT_EQ(role(1, ArenaResultsModel::AnswerRole).toString(), QStringLiteral("Gyro."));
    EXPECT_EQ(role(1, ArenaResultsModel::ReasoningRole).toString(), QStringLiteral("streamed thoughts"));
    EXPECT_EQ(role(1, ArenaResultsModel::FitRole).toString(), QStringLiteral("tight")); // 9,000 MB in the fake verdict
    // The chips come from the contestant's own fields, which racer() leaves unset. The 9000 MB of
    // the catalogue model does not appear as a chip.
    EXPECT_TRUE(role(1, ArenaResultsModel::DetailChipsRole).toStringList().isEmpty());
    EXPECT_EQ(role(2, ArenaResultsModel::FitRole).toString(), QStringLiteral("none"));
    // A single prompt shows no progress.
    EXPECT_EQ(role(0, ArenaResultsModel::PromptProgressRole).toString(), QString());
}
