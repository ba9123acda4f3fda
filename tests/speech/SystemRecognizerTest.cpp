/*
 * Tests the system recogniser service and the front that chooses between it and Whisper. A fake
 * host answers the platform channels in the same process, so permission replies and recogniser
 * events can be scripted without a real recogniser. Requests travel from the service through the
 * method channel to the fake, and events come back through the sink the fake received when the
 * service began to listen. The front tests run on a prepared home folder and register no host,
 * which makes the system engine unavailable there.
 */
#include "support/SpeechHome.h"
#include "support/SpeechRuntime.h"

#include "support/FakeSettingsServices.h"
#include "support/TestUtil.h"

#include "providers/settings/SettingsProvider.h"
#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/SttService.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The host side of "parvel/macos_stt": answers as told, and pushes events to
// whoever listens.
class FakeHostRecognizer
{
public:
    // The channel objects are temporaries, yet their handlers go on answering: registration goes
    // by channel name and side, not by the object's lifetime. Both lambdas capture this, so the
    // fake must stay at its address until the destructor has removed them.
    FakeHostRecognizer()
    {
        MethodChannel(QString::fromLatin1(MacSystemSttService::kMethodChannel), ChannelSide::Host)
            .setMethodCallHandler([this](const MethodCall &call, MethodChannel::Reply reply) {
                // Recorded before any reply, so a test can count the calls that really reached the
                // host and tell them from answers the service remembered.
                calls << call.method;
                if (call.method == u"isAvailable") return reply(MethodResult::success(available));
                if (call.method == u"authStatus") return reply(MethodResult::success(auth));
                if (call.method == u"requestAuth") {
                    // Asking changes the stored status, so a later authStatus call agrees with the
                    // answer given here.
                    auth = authAfterAsking;
                    return reply(MethodResult::success(auth));
                }
                // Other methods, such as stop, succeed with an empty result.
                reply(MethodResult::success());
            });
        EventChannel(QString::fromLatin1(MacSystemSttService::kEventChannel), ChannelSide::Host)
            .setStreamHandler([this](const QVariant &arguments, std::shared_ptr<EventSink> s) {
                // Kept so that a test can check which locale and options the service asked for.
                listenArguments = arguments.toMap();
                sink = std::move(s);
            });
    }
    // Clears the handlers that point into this object; a later test without a fake also depends on
    // finding no host registered.
    ~FakeHostRecognizer()
    {
        MethodChannel(QString::fromLatin1(MacSystemSttService::kMethodChannel), ChannelSide::Host)
            .setMethodCallHandler({});
        EventChannel(QString::fromLatin1(MacSystemSttService::kEventChannel), ChannelSide::Host).setStreamHandler({});
    }

    // A QVariant and not a bool, so that a test can reply with no value at all.
    QVariant available = true;
    QString auth = QStringLiteral("authorized");
    // Denied by default: a test that starts from an undecided status gets a refusal unless it says
    // otherwise.
    QString authAfterAsking = QStringLiteral("denied");
    QStringList calls;
    QVariantMap listenArguments;
    // Null until the service listens, which is how the tests tell whether listening ever began.
    std::shared_ptr<EventSink> sink;
};

// Turns the event loop until the condition holds or the time is up, and returns the condition's
// final state, so a late success still counts.
template <typename F> bool spinUntil(F done, int ms = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Gives the front tests both engines on a prepared home. A front created in a test body is
// destroyed before these members, so it never outlives the services it was given.
class SpeechFront : public SpeechHomeTest
{
protected:
    void SetUp() override
    {
        SpeechHomeTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // setup would go on without its home folder.
        if (HasFatalFailure()) return;
        // The manager is a single shared instance, so the selection is set for each test rather
        // than inherited from the one before.
        WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
        // Grants the microphone permission check at once, so the result does not depend on the
        // machine the test runs on.
        whisper.setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
    }

    WhisperSttService whisper;
    MacSystemSttService system;
};

} // namespace

// No handler is a temporary state and is not remembered: the first call gives false, and the
// second, with a host in place, asks again and gets true.
TEST(SystemRecognizer, WithoutAHostHandlerItIsUnavailableAndAsksAgainNextTime)
{
    MacSystemSttService service;
    EXPECT_FALSE(TestUtil::await(service.isAvailable()));
    FakeHostRecognizer host;
    EXPECT_TRUE(TestUtil::await(service.isAvailable()));
    host.available = false;
    EXPECT_TRUE(TestUtil::await(service.isAvailable())); // the answer is kept
    // Three questions reached the service but one reached the host: the first found no handler,
    // the second was answered, and the third used the kept answer.
    EXPECT_EQ(host.calls.count(QStringLiteral("isAvailable")), 1);
}

// An empty reply from a host that is present is an answer, unlike an absent handler. It is kept as
// false, so the host's later change to true goes unseen.
TEST(SystemRecognizer, AMissingReplyCountsAsUnavailableAndIsKept)
{
    FakeHostRecognizer host;
    host.available = QVariant();
    MacSystemSttService service;
    EXPECT_FALSE(TestUtil::await(service.isAvailable()));
    host.available = true;
    EXPECT_FALSE(TestUtil::await(service.isAvailable()));
}

TEST(SystemRecognizer, ARefusedPermissionDoesNotStart)
{
    FakeHostRecognizer host;
    // An undecided status makes the service ask; the fake then answers with its default, denied,
    // and the start must give up before it opens the event stream.
    host.auth = QStringLiteral("notDetermined");
    MacSystemSttService service;
    EXPECT_FALSE(TestUtil::await(service.startListening(QStringLiteral("en_US"), {})));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("requestAuth")));
    EXPECT_EQ(host.sink, nullptr);
}

TEST(SystemRecognizer, HostEventsBecomeResultsStatusLevelsAndErrors)
{
    FakeHostRecognizer host;
    MacSystemSttService service;
    QList<SttRecognitionResult> results;
    QStringList statuses;
    QStringList errors;
    QList<double> levels;
    QObject::connect(&service, &MacSystemSttService::status, [&](const QString &s) { statuses << s; });
    QObject::connect(&service, &MacSystemSttService::error, [&](const QString &e) { errors << e; });
    QObject::connect(&service, &MacSystemSttService::soundLevel, [&](double l) { levels << l; });
    // The fake's default status is authorized, so the start goes through without a permission
    // request.
    ASSERT_TRUE(TestUtil::await(
        service.startListening(QStringLiteral("pt_BR"), [&](const SttRecognitionResult &r) { results << r; })));
    // The sink must exist before the test can push events, so the loop is turned until the
    // service's listen call has arrived.
    ASSERT_TRUE(spinUntil([&] { return host.sink != nullptr; }));
    EXPECT_EQ(host.listenArguments.value(QStringLiteral("localeId")).toString(), QStringLiteral("pt_BR"));
    EXPECT_EQ(host.listenArguments.value(QStringLiteral("onDevice")).toBool(), true);
    host.sink->success(QVariantMap{{QStringLiteral("event"), QStringLiteral("status")},
                                   {QStringLiteral("status"), QStringLiteral("listening")}});
    host.sink->success(QVariantMap{{QStringLiteral("event"), QStringLiteral("result")},
                                   {QStringLiteral("text"), QStringLiteral("hola")}});
    host.sink->success(QVariantMap{{QStringLiteral("event"), QStringLiteral("result")},
                                   {QStringLiteral("text"), QStringLiteral("hola mundo")},
                                   {QStringLiteral("isFinal"), true}});
    host.sink->success(
        QVariantMap{{QStringLiteral("event"), QStringLiteral("level")}, {QStringLiteral("level"), 0.25}});
    // A level event without a value counts as 0.0, which is the second entry expected in levels.
    host.sink->success(QVariantMap{{QStringLiteral("event"), QStringLiteral("level")}});
    // An error event without a text is reported under the general name speech_error.
    host.sink->success(QVariantMap{{QStringLiteral("event"), QStringLiteral("error")}});
    // A value that is no map and an event of unknown kind are sent as well; neither may add to the
    // lists compared below.
    host.sink->success(QStringLiteral("not a map"));
    host.sink->success(QVariantMap{{QStringLiteral("event"), QStringLiteral("other")}});
    // The error is sent after the status, results and levels, so its arrival marks the point at
    // which their lists can be compared.
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    ASSERT_EQ(results.size(), 2);
    EXPECT_FALSE(results[0].isFinal); // no "isFinal": provisional
    EXPECT_TRUE(results[1].isFinal);
    EXPECT_EQ(results[1].text, QStringLiteral("hola mundo"));
    EXPECT_EQ(statuses, QStringList{QStringLiteral("listening")});
    EXPECT_EQ(levels, (QList<double>{0.25, 0.0}));
    EXPECT_EQ(errors, QStringList{QStringLiteral("speech_error")});
    TestUtil::await(service.stopListening());
    EXPECT_TRUE(host.calls.contains(QStringLiteral("stop")));
}

TEST(SpeechFrontRules, BenignErrorsAndLanguages)
{
    // The known code is found inside a longer message and regardless of case, so the text around
    // it does not matter.
    EXPECT_TRUE(SttService::isBenignSystemSttError(QStringLiteral("Recognizer: ERROR_No_Match (7)")));
    EXPECT_TRUE(SttService::isBenignSystemSttError(QStringLiteral("error_speech_timeout")));
    EXPECT_FALSE(SttService::isBenignSystemSttError(QStringLiteral("audio_engine_failed: busy")));
    EXPECT_EQ(SttService::whisperLanguageFromLocale(QStringLiteral("en_US")), QStringLiteral("en"));
    // Both separators are accepted: en_US gives en, and pt-BR gives pt.
    EXPECT_EQ(SttService::whisperLanguageFromLocale(QStringLiteral("pt-BR")), QStringLiteral("pt"));
    EXPECT_EQ(SttService::whisperLanguageFromLocale(QString()), QString());
}

// Neither engine can serve here: no Whisper model has been placed in the home and no host is
// registered. Initialising must end with false after trying the other engine, not go back and
// forth between the two.
TEST_F(SpeechFront, FirstUseWithoutAModelAndWithoutAHostRecognizerFailsAfterOneFallback)
{
    SttService front(whisper, system);
    EXPECT_FALSE(TestUtil::await(front.initialize(QStringLiteral("en_US"), QStringLiteral("whisper"))));
    EXPECT_FALSE(front.currentEngine().has_value());
    EXPECT_FALSE(front.isReady());
    // activeEngine still names the engine asked for, while currentEngine is empty because none was
    // brought up.
    EXPECT_EQ(front.activeEngine(), QStringLiteral("whisper"));
}

TEST_F(SpeechFront, ASystemRequestWithoutAHostRecognizerLandsOnWhisper)
{
    // Needs real model files, so the test is skipped, not failed, where they are absent.
    if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
    SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
    const QString root = WhisperModelManager::modelsRoot();
    const QString tiny = SpeechAssets::file(QStringLiteral("sherpa-onnx-whisper-tiny"));
    // The tiny model's files are copied into the folder of the base model. The manager then finds
    // base installed and tiny absent, while the engine still gets files it can load.
    QDir().mkpath(QDir(root).filePath(QStringLiteral("sherpa-onnx-whisper-base")));
    for (const QString &name : QDir(tiny).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(tiny).filePath(name),
                                QDir(root).filePath(QStringLiteral("sherpa-onnx-whisper-base/") + name)));
    // The voice detector model lies directly in the models root, beside the model folders.
    ASSERT_TRUE(QFile::copy(SpeechAssets::file(QStringLiteral("silero_vad.onnx")),
                            QDir(root).filePath(QStringLiteral("silero_vad.onnx"))));
    // The settings as the app holds them, writing nothing to disk.
    SettingsProvider settings(quietSettingsServices({.resumesDownloads = true}));
    // Starts the setting at tiny, the same as the manager's selection, so the change to base
    // checked at the end must come from initialising the front.
    settings.applyChanges({.whisperModelId = QStringLiteral("tiny")});
    // "tiny" is selected but only "base" is there: base becomes selected, and the
    // setting follows without anything else asking for it.
    SttService front(whisper, system);
    // True although the system engine was asked for and is unavailable: the front falls back to
    // Whisper, which in turn has to move from tiny to base.
    EXPECT_TRUE(TestUtil::await(front.initialize(QStringLiteral("zh_Hans"), QStringLiteral("system"))));
    EXPECT_EQ(front.activeEngine(), QStringLiteral("whisper"));
    EXPECT_EQ(front.currentEngine(), QStringLiteral("whisper"));
    EXPECT_EQ(WhisperModelManager::instance().selectedModelId(), QStringLiteral("base"));
    EXPECT_EQ(settings.settings().whisperModelId, QStringLiteral("base"));
}
