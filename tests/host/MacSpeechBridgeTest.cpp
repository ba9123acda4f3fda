// The host's system speech bridge behind its real channels, over a scripted
// recogniser and microphone: availability and permission answers, the event
// order of a session, levels, stale tasks, and the unsupported Linux host.
#include "bridges/MacSpeechBridge.h"
#include "BridgeTestSupport.h"
#include "OnDeviceHostChannels.h"
#include "services/speech/MacSystemSttService.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace
{

// Method calls go over the first channel; a session's events are streamed over the second.
const QString kStt = QStringLiteral("parvel/macos_stt");
const QString kSttEvents = QStringLiteral("parvel/macos_stt/events");

// Counts the frames and ignores the samples. The counter is atomic, so audio may be appended on
// one thread while the test reads on another.
class ScriptedRequest : public SpeechAudioRequest
{
public:
    std::atomic<int> frames{0};
    bool ended = false;
    bool onDevice = false;
    void append(const float *, int count) override { frames += count; }
    void endAudio() override { ended = true; }
};

// Produces no results by itself: the test plays the recogniser by calling handler. Only a cancel
// makes it report something of its own.
class ScriptedTask : public SpeechRecognitionTask
{
public:
    SpeechRecognizer::ResultHandler handler;
    bool cancelled = false;
    // The recogniser reports the end of a cancelled task later, on the main thread.
    void cancel() override
    {
        cancelled = true;
        // Queued, so cancel returns before the report is made, and a new session can begin in
        // between. The lambda holds a copy of the handler, which keeps the report valid even if
        // the task is destroyed first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h = handler] { h(std::nullopt, QStringLiteral("Recognition cancelled")); },
            Qt::QueuedConnection);
    }
};

// Keeps every request and task in the order they were made, so a test can reach an old session's
// task after a new one has replaced it.
class ScriptedRecognizer : public SpeechRecognizer
{
public:
    bool available = true;
    bool onDevice = true;
    QList<std::shared_ptr<ScriptedTask>> tasks;
    QList<std::shared_ptr<ScriptedRequest>> requests;
    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    std::shared_ptr<SpeechAudioRequest> makeRequest(bool requiresOnDevice) override
    {
        auto r = std::make_shared<ScriptedRequest>();
        // Records what the engine demanded, which can differ from what the App asked for.
        r->onDevice = requiresOnDevice;
        requests << r;
        return r;
    }
    std::shared_ptr<SpeechRecognitionTask> start(const std::shared_ptr<SpeechAudioRequest> &,
                                                 ResultHandler handler) override
    {
        auto t = std::make_shared<ScriptedTask>();
        t->handler = std::move(handler);
        tasks << t;
        return t;
    }
};

// Plays the operating system's part: how the host was started, the permission and the choice of
// recogniser. The fields are read on each call, so a test can change the conditions between two
// questions.
class ScriptedSpeechSystem : public SpeechSystem
{
public:
    bool launched = true;
    bool usage = true;
    QString status = QStringLiteral("authorized");
    // What the user will reply when asked; status is what holds right now.
    QString answer = QStringLiteral("authorized");
    std::shared_ptr<ScriptedRecognizer> shared = std::make_shared<ScriptedRecognizer>();
    QStringList known{QStringLiteral("en-US"), QStringLiteral("de-DE")};
    QStringList asked;
    int permissionRequests = 0;

    bool launchedBySystem() const override { return launched; }
    bool hasUsageString() const override { return usage; }
    QString authorizationStatus() const override { return status; }
    void requestAuthorization(std::function<void(const QString &)> done) override
    {
        ++permissionRequests;
        // The status changes at once but the callback comes through the event loop, so the caller
        // has to cope with an answer that arrives after the request has returned.
        status = answer;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, a = answer] { done(a); }, Qt::QueuedConnection);
    }
    QStringList supportedLocales() const override { return known; }
    std::shared_ptr<SpeechRecognizer> recognizer(const std::optional<QString> &locale) override
    {
        // Failed lookups are noted as well, which lets a test see the order in which locales were
        // tried. A lookup without a locale appears as "(default)".
        asked << locale.value_or(QStringLiteral("(default)"));
        if (locale && !known.contains(*locale)) return nullptr;
        return shared;
    }
};

// Delivers no sound by itself: a test calls tap with a buffer once the engine has installed it.
class ScriptedMicrophone : public SpeechAudioInput
{
public:
    Tap tap;
    bool running = false;
    std::optional<QString> failure;
    void installTap(Tap t) override { tap = std::move(t); }
    void removeTap() override { tap = {}; }
    std::optional<QString> start() override
    {
        // A failing start leaves running false, as no audio flows.
        if (failure) return failure;
        running = true;
        return std::nullopt;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

// Puts the real bridge on its channels, with scripted parts behind it that the test still holds
// and can change.
class SpeechBridgeTest : public ::testing::Test
{
protected:
    std::shared_ptr<BridgeStreamRecord> listenUntilDone(const QVariant &arguments)
    {
        auto record = listenToHost(kSttEvents, arguments);
        // After a timeout the events so far are printed and the record is still returned, so the
        // caller's own checks show what is lacking.
        EXPECT_TRUE(QTest::qWaitFor([&] { return record->ended(); }, 20000)) << record->events.join('|').toStdString();
        return record;
    }
    std::shared_ptr<ScriptedSpeechSystem> system = std::make_shared<ScriptedSpeechSystem>();
    std::shared_ptr<ScriptedMicrophone> microphone = std::make_shared<ScriptedMicrophone>();
    // Declared last because it is built from the two members above; it is also destroyed first,
    // while they still exist.
    std::unique_ptr<MacSpeechBridge> bridge = std::make_unique<MacSpeechBridge>(system, microphone);
};

// Events are compared as text, with a map's keys in alphabetical order: event comes before status,
// and isFinal before text.
const QString kDone = QStringLiteral("map:event=status,status=done");
const QString kListening = QStringLiteral("map:event=status,status=listening");

} // namespace

TEST_F(SpeechBridgeTest, ConditionsAndPermission)
{
    EXPECT_EQ(callBridge(kStt, QStringLiteral("isAvailable")).value, QVariant(true));
    // One row per reason for not listening, with the answer expected to each question. A denied
    // permission still counts as available, since the machine could recognise speech; a missing
    // launch or usage text does not, even with the status at authorized.
    struct Case {
        const char *name;
        bool launched;
        bool usage;
        QString status;
        QVariant available;
        QString requestAuth;
        QString listenError;
    };
    const Case cases[] = {
        {"started from a terminal", false, true, "authorized", false, "unavailable", "native_speech_unavailable"},
        {"no usage text", true, false, "authorized", false, "unavailable", "native_speech_unavailable"},
        {"permission denied", true, true, "denied", true, "denied", "speech_not_authorized"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        system->launched = c.launched;
        system->usage = c.usage;
        system->status = c.status;
        EXPECT_EQ(callBridge(kStt, QStringLiteral("isAvailable")).value, c.available);
        EXPECT_EQ(callBridge(kStt, QStringLiteral("authStatus")).value.toString(), c.status);
        EXPECT_EQ(callBridge(kStt, QStringLiteral("requestAuth")).value.toString(), c.requestAuth);
        const auto record = listenUntilDone(QVariant());
        // A session that cannot start still closes in order: one error, then done, then the end of
        // the stream, and no listening event.
        EXPECT_EQ(record->events, (QStringList{QStringLiteral("map:event=error,message=") + c.listenError, kDone,
                                               QStringLiteral("end")}));
    }
    // None of the rows may have raised the system's question: either the conditions rule it out or
    // the user has already decided.
    EXPECT_EQ(system->permissionRequests, 0);
    // With the conditions met and nothing decided yet, the request does reach the system, exactly
    // once.
    system->launched = system->usage = true;
    system->status = QStringLiteral("notDetermined");
    EXPECT_EQ(callBridge(kStt, QStringLiteral("requestAuth")).value.toString(), QStringLiteral("authorized"));
    EXPECT_EQ(system->permissionRequests, 1);
    EXPECT_EQ(callBridge(kStt, QStringLiteral("locales")).value.toStringList(), system->known);
    // With no session running, stop and cancel still succeed, so the App need not track whether
    // one is active.
    EXPECT_TRUE(callBridge(kStt, QStringLiteral("stop")).isSuccess());
    EXPECT_TRUE(callBridge(kStt, QStringLiteral("cancel")).isSuccess());
    EXPECT_EQ(callBridge(kStt, QStringLiteral("other")).kind, MethodResult::Kind::NotImplemented);
}

TEST_F(SpeechBridgeTest, ASessionStreamsLevelsAndResults)
{
    auto record = listenToHost(kSttEvents, QVariant());
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->events.contains(kListening); }, 20000));
    EXPECT_TRUE(system->asked.contains(QStringLiteral("en-US")));
    ASSERT_EQ(system->shared->requests.size(), 1);
    // The App did not ask for it, but this recogniser can work on the device and so the request
    // demands it.
    EXPECT_TRUE(system->shared->requests[0]->onDevice);

    // A constant buffer's root mean square is its amplitude, and the level is 3.5 times that,
    // capped at 1: 0 gives 0, 0.1 gives 0.35, and 0.5 would give 1.75 and so becomes 1.
    std::vector<float> silence(1024, 0.0f), quiet(1024, 0.1f), loud(1024, 0.5f);
    for (const std::vector<float> *buffer : {&silence, &quiet, &loud})
        microphone->tap(buffer->data(), int(buffer->size()));
    // The listening event is at index 0, so four events mean that all three levels have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->events.size() >= 4; }, 20000));
    EXPECT_EQ(system->shared->requests[0]->frames.load(), 3 * 1024);
    EXPECT_EQ(record->events.mid(1, 3),
              (QStringList{QStringLiteral("map:event=level,level=0"), QStringLiteral("map:event=level,level=0.35"),
                           QStringLiteral("map:event=level,level=1")}));
    const auto &task = system->shared->tasks.at(0);
    task->handler(SpeechResult{QStringLiteral("hello"), false}, std::nullopt);
    // The final result ends the session by itself: done and the end of the stream follow without a
    // stop from the App.
    task->handler(SpeechResult{QStringLiteral("hello there"), true}, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->ended(); }, 20000));
    EXPECT_EQ(record->events.mid(4), (QStringList{QStringLiteral("map:event=result,isFinal=false,text=hello"),
                                                  QStringLiteral("map:event=result,isFinal=true,text=hello there"),
                                                  kDone, QStringLiteral("end")}));
    EXPECT_FALSE(microphone->running);
    EXPECT_FALSE(bridge->engine().isRunning());
}

// The App's recogniser service over the real channels and this bridge: its
// questions, a session's levels and results, and a stop.
TEST_F(SpeechBridgeTest, TheAppsRecognizerServiceRunsAgainstTheBridge)
{
    MacSystemSttService service;
    // Undecided, so asking for the status must not prompt; the prompt is left to the first start.
    system->status = QStringLiteral("notDetermined");
    EXPECT_TRUE(TestUtil::await(service.isAvailable()));
    EXPECT_EQ(TestUtil::await(service.authStatus()), QStringLiteral("notDetermined"));

    QSignalSpy levels(&service, &MacSystemSttService::soundLevel);
    QSignalSpy statuses(&service, &MacSystemSttService::status);
    QList<SttRecognitionResult> results;
    const auto onResult = [&results](const SttRecognitionResult &result) { results << result; };
    // Permission is asked for on the first start, then the session runs.
    ASSERT_TRUE(TestUtil::await(service.startListening(QStringLiteral("de-DE"), onResult)));
    EXPECT_EQ(system->permissionRequests, 1);
    // Both are needed before sound can be fed in: until the host installs its tap there is nothing
    // to call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return microphone->running && bool(microphone->tap); }, 20000));
    EXPECT_TRUE(system->asked.contains(QStringLiteral("de-DE")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.count() >= 1; }, 20000));
    EXPECT_EQ(statuses.first().first().toString(), QStringLiteral("listening"));

    std::vector<float> loud(1024, 0.5f);
    microphone->tap(loud.data(), int(loud.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return levels.count() == 1; }, 20000));
    // 0.5 times 3.5 is 1.75, which is capped at 1.
    EXPECT_DOUBLE_EQ(levels.first().first().toDouble(), 1.0);

    ASSERT_EQ(system->shared->tasks.size(), 1);
    system->shared->tasks[0]->handler(SpeechResult{QStringLiteral("guten"), false}, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 1; }, 20000));
    EXPECT_EQ(results[0].text, QStringLiteral("guten"));
    // A partial result leaves the session running, so the stop below has something to end.
    EXPECT_FALSE(results[0].isFinal);

    // A stop ends the microphone and the host's session.
    TestUtil::await(service.stopListening());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !microphone->running; }, 20000));
    EXPECT_FALSE(bridge->engine().isRunning());

    // A host the system did not start cannot recognise: a fresh service hears so.
    system->launched = false;
    MacSystemSttService later;
    EXPECT_FALSE(TestUtil::await(later.isAvailable()));
}

TEST_F(SpeechBridgeTest, LocalesStopAndStaleTasks)
{
    // The App asks for on-device work that this recogniser cannot do; the request must then drop
    // the demand instead of failing.
    system->shared->onDevice = false;
    auto first = listenToHost(kSttEvents, QVariantMap{{QStringLiteral("localeId"), QStringLiteral("fr_CA")},
                                                      {QStringLiteral("onDevice"), true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->events.contains(kListening); }, 20000));
    // fr_CA is first put in the hyphenated form. The system does not know fr-CA, so the engine
    // falls back to the default recogniser. Only the last two lookups are compared, as there may
    // be earlier ones.
    EXPECT_EQ(system->asked.mid(system->asked.size() - 2),
              (QStringList{QStringLiteral("fr-CA"), QStringLiteral("(default)")}));
    EXPECT_FALSE(system->shared->requests.last()->onDevice);

    // A new session replaces the first; the first task's closing report
    // (after its cancel) must not stop or end the new one.
    auto second = listenToHost(kSttEvents, QVariantMap{{QStringLiteral("localeId"), QStringLiteral("de_DE")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->events.contains(kListening); }, 20000));
    // Lets the first task's queued cancellation report run, so the checks below are made after it
    // and not before.
    settleBridges();
    EXPECT_TRUE(system->shared->tasks.at(0)->cancelled);
    // A final result would end a live session, so this shows that reports are tied to the task
    // they came from.
    system->shared->tasks.at(0)->handler(SpeechResult{QStringLiteral("late"), true}, std::nullopt);
    settleBridges();
    EXPECT_FALSE(second->ended());
    EXPECT_TRUE(bridge->engine().isRunning());
    // The replaced stream gets no done event; that event belongs to sessions that finish.
    EXPECT_FALSE(first->events.contains(kDone));

    // "stop" ends the audio and the task; the task's closing report ends the stream without an error.
    EXPECT_TRUE(callBridge(kStt, QStringLiteral("stop")).isSuccess());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->ended(); }, 20000));
    EXPECT_TRUE(system->shared->requests.last()->ended);
    EXPECT_EQ(second->events.mid(second->events.size() - 2), (QStringList{kDone, QStringLiteral("end")}));
    // The scripted task closes with the text "Recognition cancelled". After a stop by the App that
    // is the expected end, so the text must not reach it as an error.
    for (const QString &e : second->events)
        EXPECT_FALSE(e.contains(QLatin1String("event=error"))) << e.toStdString();
}

TEST_F(SpeechBridgeTest, RecognizerAndAudioFailures)
{
    system->shared->available = false;
    auto record = listenUntilDone(QVariant());
    // value(0) gives an empty string for an empty list, so a missing event fails the comparison
    // instead of crashing.
    EXPECT_EQ(record->events.value(0), QStringLiteral("map:event=error,message=native_speech_unavailable"));
    system->shared->available = true;
    microphone->failure = QStringLiteral("no microphone");
    record = listenUntilDone(QVariant());
    // The microphone's own text is kept behind a fixed prefix. No listening event comes first,
    // because the session never got as far as running.
    EXPECT_EQ(record->events, (QStringList{QStringLiteral("map:event=error,message=audio_engine_failed: no microphone"),
                                           kDone, QStringLiteral("end")}));
    microphone->failure.reset();
    record = listenToHost(kSttEvents, QVariant());
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->events.contains(kListening); }, 20000));
    // Unlike a cancellation the App asked for, an error during a running session is passed on word
    // for word.
    system->shared->tasks.last()->handler(std::nullopt, QStringLiteral("Network lost"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->ended(); }, 20000));
    // Skips the listening event at index 0.
    EXPECT_EQ(record->events.mid(1),
              (QStringList{QStringLiteral("map:event=error,message=Network lost"), kDone, QStringLiteral("end")}));
}

TEST(SpeechLevel, RootMeanSquareTimesThreePointFive)
{
    // 1/3.5 is the amplitude that just reaches 1, and 0.9 would give 3.15 without the cap. The
    // tolerance is there because values such as 0.1f are not exact.
    const std::pair<float, double> cases[] = {{0.0f, 0.0}, {0.1f, 0.35}, {1.0f / 3.5f, 1.0}, {0.9f, 1.0}};
    for (const auto &[amplitude, level] : cases) {
        const std::vector<float> buffer(512, amplitude);
        EXPECT_NEAR(MacSpeechEngine::level(buffer.data(), int(buffer.size())), level, 1e-6) << amplitude;
    }
    // A missing buffer counts as silence whatever the frame count says; reading 10 frames from it
    // would crash.
    EXPECT_EQ(MacSpeechEngine::level(nullptr, 10), 0.0);
}

// The App asks the same questions on every platform, so this host has to answer in the same forms,
// with errors and closed streams, or the App would be left waiting.
TEST(LinuxHostChannels, AnswerAsAnUnsupportedMachine)
{
    // Must live to the end of the test, as it is what answers the calls below; this test uses no
    // fixture and so has no bridge.
    const OnDeviceHostChannels host;
    // MLX
    const MethodResult load = callBridge(QStringLiteral("parvel/mlx"), QStringLiteral("load"),
                                         QVariantMap{{QStringLiteral("modelPath"), QStringLiteral("/m")}});
    EXPECT_EQ(load.errorCode, QStringLiteral("load_failed"));
    EXPECT_EQ(load.errorMessage, OnDeviceHostChannels::mlxUnavailableMessage);
    auto mlx =
        listenToHost(QStringLiteral("parvel/mlx/stream"), QVariantMap{{QStringLiteral("prompt"), QStringLiteral("x")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return mlx->ended(); }, 20000));
    // Since load failed, no model is there, and the stream says so once and ends.
    EXPECT_EQ(mlx->events, (QStringList{QStringLiteral("error:not_loaded:Call load() first"), QStringLiteral("end")}));
    // The system model
    EXPECT_EQ(callBridge(QStringLiteral("parvel/apple_ai"), QStringLiteral("availability")).value.toMap(),
              (QVariantMap{{QStringLiteral("available"), false},
                           {QStringLiteral("reason"), QStringLiteral("unsupportedOS")}}));
    auto apple = listenToHost(QStringLiteral("parvel/apple_ai/stream"), QVariantMap{});
    // Waits for the first event only; what follows it on this stream is not checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !apple->events.isEmpty(); }, 20000));
    EXPECT_EQ(apple->events.value(0),
              QStringLiteral("error:apple_ai_unavailable:") + OnDeviceHostChannels::appleUnavailableMessage);
    // The system recogniser
    EXPECT_EQ(callBridge(kStt, QStringLiteral("isAvailable")).value, QVariant(false));
    EXPECT_EQ(callBridge(kStt, QStringLiteral("requestAuth")).value.toString(), QStringLiteral("unavailable"));
    auto speech = listenToHost(kSttEvents, QVariant());
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech->ended(); }, 20000));
    // The same closing order as the bridge gives when speech is unavailable, so the App needs no
    // special case for this host.
    EXPECT_EQ(speech->events, (QStringList{QStringLiteral("map:event=error,message=native_speech_unavailable"), kDone,
                                           QStringLiteral("end")}));
}
