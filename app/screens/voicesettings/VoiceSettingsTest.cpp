// The Test Voice tile: one short sample through the chosen engine, with the
// phase and progress the engine reports.
#include "screens/voicesettings/VoiceSettingsModel.h"

#include "screens/voicesettings/VoiceSettingsTexts.h"
#include "screens/voicesettings/VoiceUtteranceWait.h"

#include "providers/settings/SettingsProvider.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "services/speech/TtsService.h"

#include <qcoro/qcorosignal.h>

using namespace VoiceSettingsText;

// Turns a phase id into the text under the tile. Ids without a line here, "error" among them, get
// the tile's general subtitle.
QString VoiceSettingsModel::voiceTestPhaseLabel(const QString &phase)
{
    if (phase == u"initializing") return text("voiceTestProgressInitializing");
    if (phase == u"connecting") return text("voiceTestProgressConnecting");
    if (phase == u"generating") return text("voiceTestProgressGenerating");
    if (phase == u"preparing") return text("voiceTestProgressPreparing");
    if (phase == u"playing") return text("voiceTestProgressPlaying");
    if (phase == u"complete") return text("voiceTestProgressComplete");
    return text("voiceTestVoiceSubtitle");
}

// The one place where a phase is set. Each step is also appended to the log, so short phases that
// follow each other directly remain on record.
void VoiceSettingsModel::setVoiceTestProgress(const QString &phase, std::optional<double> progress)
{
    m_voiceTestLog.append({phase, progress});
    update([&] {
        m_voiceTestPhase = phase;
        m_voiceTestProgress = progress;
        // An optional holding 0.0 still counts as progress. So "generating" without a value is
        // indeterminate, while "playing" at 0.0 shows a bar at its start.
        m_voiceTestIndeterminate = !progress && phase != u"complete" && phase != u"error";
    });
}

// Speaks one text and waits for the outcome. With endAtPlayback the wait may end once playback
// starts; timeoutResult decides whether running out of time counts as success. Inside the body the
// parameter hides the text() helper.
QCoro::Task<bool> VoiceSettingsModel::speakAndWait(SpeechEngine *engine, QString text, bool endAtPlayback,
                                                   bool timeoutResult)
{
    VoiceUtteranceWait wait(engine, endAtPlayback, voiceTestWaitMs);
    wait.watch(engine->speak(text));
    // The utterance can be over before this line is reached. Its done signal would then have
    // passed already, and waiting for it would not return, hence the check.
    if (!wait.isDone()) co_await qCoro(&wait, &VoiceUtteranceWait::done);
    switch (wait.outcome()) {
    case VoiceUtteranceWait::Outcome::completed:
    case VoiceUtteranceWait::Outcome::started:
        co_return true;
    case VoiceUtteranceWait::Outcome::timedOut:
        co_return timeoutResult;
    default:
        co_return false;
    }
}

QCoro::Task<void> VoiceSettingsModel::runVoiceTest()
{
    // Only one test at a time. The flag is set before the first suspension, so a second tap during
    // a test returns here.
    if (m_voiceTestRunning) co_return;
    QPointer<VoiceSettingsModel> self(this);
    update([&] { m_voiceTestRunning = true; });
    setVoiceTestProgress(QStringLiteral("initializing"), std::nullopt);
    const AppSettings settings = current();
    const QString phrase = text("voiceTestPhrase");
    const QString engineId = settings.voiceTtsProvider;
    // An engine is taken only if it is both chosen and ready. If not, the pointers stay null and
    // the test ends up with the system voice: "elevenlabs" without m_elevenLabsReady is tested
    // that way.
    SpeechEngine *cloud = nullptr;
    if (engineId == u"elevenlabs" && m_elevenLabsReady) cloud = m_services.elevenLabs();
    if (engineId == u"grok" && m_grokReady) cloud = m_services.grok();
    SpeechEngine *onDevice = engineId == u"kokoro" && m_kokoroReady ? m_services.onDeviceVoices() : nullptr;
    QString failure;
    if (engineId == u"kokoro_remote" && m_remoteKokoroConnected) {
        // The PC voice answers once its sample starts playing; it plays on to its end.
        setVoiceTestProgress(QStringLiteral("connecting"), std::nullopt);
        setVoiceTestProgress(QStringLiteral("generating"), std::nullopt);
        // The arguments mean: done when playback starts, and a timeout is a failure. The cloud
        // branch below passes the opposite of both.
        const bool ok = co_await speakAndWait(m_services.remoteVoices(), phrase, true, false);
        if (!self) co_return;
        setVoiceTestProgress(ok ? QStringLiteral("complete") : QStringLiteral("error"),
                             ok ? std::optional<double>(1.0) : std::nullopt);
    } else if (cloud) {
        setVoiceTestProgress(QStringLiteral("connecting"), std::nullopt);
        setVoiceTestProgress(QStringLiteral("generating"), std::nullopt);
        // A clip that never reports its end costs only the wait.
        const bool ok = co_await speakAndWait(cloud, phrase, false, true);
        if (!self) co_return;
        setVoiceTestProgress(ok ? QStringLiteral("complete") : QStringLiteral("error"),
                             ok ? std::optional<double>(1.0) : std::nullopt);
    } else if (onDevice) {
        failure = co_await runOnDeviceVoiceTest(onDevice);
    } else {
        failure = co_await runSystemVoiceTest(phrase);
    }
    // Covers the two branches above that return a failure text; they return an empty string when
    // the model has gone, so the check must come before the signal.
    if (!self) co_return;
    // The failure is the sentence the user reads (no "Exception: " before it).
    if (!failure.isEmpty()) Q_EMIT snack(failure);
    // Every path that still has a model must reach this reset. If the running flag stayed set,
    // each later test would return at once.
    update([&] {
        m_voiceTestRunning = false;
        m_voiceTestPhase.clear();
        m_voiceTestProgress.reset();
        m_voiceTestIndeterminate = false;
    });
}

// Returns the sentence to show the user, or an empty string for success, for speech that was
// stopped and for a model that has gone.
QCoro::Task<QString> VoiceSettingsModel::runOnDeviceVoiceTest(SpeechEngine *engine)
{
    QPointer<VoiceSettingsModel> self(this);
    // The sample is in the language that has a ready pack, which need not be the chosen spoken
    // language. That is why the caller's phrase isn't used.
    const QString language = readyOnDeviceSpeakLanguage().value_or(QStringLiteral("en"));
    const QString sample = TtsLanguageCatalog::testPhraseFor(language);
    SpeechEngineSetup setup;
    setup.language = language;
    const bool ready = co_await engine->initialize(setup);
    if (!self) co_return QString();
    setVoiceTestProgress(QStringLiteral("initializing"), 1.0);
    if (!ready) {
        setVoiceTestProgress(QStringLiteral("error"), std::nullopt);
        co_return text("voiceTestNoPackReady");
    }
    // This lives in the coroutine's frame and so survives the suspension. When the function ends
    // it is destroyed, and its connections go with it.
    VoiceUtteranceWait wait(engine, false, voiceTestWaitMs);
    // Both signals are connected before speak() is called, so an early report from the engine
    // isn't missed.
    connect(&wait, &VoiceUtteranceWait::playing, this, [this] {
        // The sample is made and loaded: its playback follows.
        setVoiceTestProgress(QStringLiteral("generating"), 1.0);
        setVoiceTestProgress(QStringLiteral("preparing"), 0.9);
        setVoiceTestProgress(QStringLiteral("playing"), 0.0);
    });
    connect(&wait, &VoiceUtteranceWait::playbackShare, this,
            [this](double share) { setVoiceTestProgress(QStringLiteral("playing"), share); });
    setVoiceTestProgress(QStringLiteral("generating"), std::nullopt);
    wait.watch(engine->speak(sample));
    if (!wait.isDone()) co_await qCoro(&wait, &VoiceUtteranceWait::done);
    if (!self) co_return QString();
    if (wait.outcome() == VoiceUtteranceWait::Outcome::completed) {
        setVoiceTestProgress(QStringLiteral("complete"), 1.0);
        co_return QString();
    }
    setVoiceTestProgress(QStringLiteral("error"), std::nullopt);
    // Speech that was stopped is no fault of the engine, so no message is returned. Other outcomes
    // use the engine's message, or the general text if it is empty.
    if (wait.outcome() == VoiceUtteranceWait::Outcome::stopped) co_return QString();
    co_return wait.message().isEmpty() ? text("voiceTestNoPackReady") : wait.message();
}

QCoro::Task<QString> VoiceSettingsModel::runSystemVoiceTest(QString phrase)
{
    QPointer<VoiceSettingsModel> self(this);
    TtsService *tts = m_services.systemVoices();
    VoiceUtteranceWait wait(tts, false, voiceTestWaitMs);
    const int length = int(phrase.size());
    // Word positions serve as progress: in a phrase of 20 characters, a word ending at 5 gives
    // 0.25. An end beyond the length is held at 1.0, and an empty phrase is skipped to avoid
    // dividing by zero.
    connect(&wait, &VoiceUtteranceWait::wordProgress, this, [this, length](int, int end) {
        if (length > 0) setVoiceTestProgress(QStringLiteral("playing"), qBound(0.0, double(end) / length, 1.0));
    });
    // Set before speaking starts, so this first step can't overwrite progress reported by a word.
    setVoiceTestProgress(QStringLiteral("playing"), 0.0);
    wait.watch(tts->speak(phrase));
    if (!wait.isDone()) co_await qCoro(&wait, &VoiceUtteranceWait::done);
    if (!self) co_return QString();
    switch (wait.outcome()) {
    case VoiceUtteranceWait::Outcome::completed:
        setVoiceTestProgress(QStringLiteral("complete"), 1.0);
        co_return QString();
    case VoiceUtteranceWait::Outcome::stopped:
        // Other speech took the voice over: the test simply ends.
        setVoiceTestProgress(QStringLiteral("error"), std::nullopt);
        co_return QString();
    case VoiceUtteranceWait::Outcome::timedOut:
        // A voice that never says it has finished has failed, not completed.
        tts->stop();
        setVoiceTestProgress(QStringLiteral("error"), std::nullopt);
        co_return QStringLiteral("The system voice did not finish speaking.");
    default:
        setVoiceTestProgress(QStringLiteral("error"), std::nullopt);
        co_return wait.message().isEmpty() ? QStringLiteral("The system voice could not speak.") : wait.message();
    }
}

// Builds what the tile shows. Without a progress value the bar is indeterminate and the percent
// text empty; 0.42 gives "42%".
VoiceTestView VoiceSettingsModel::test() const
{
    VoiceTestView v;
    v.running = m_voiceTestRunning;
    v.subtitle = m_voiceTestRunning ? voiceTestPhaseLabel(m_voiceTestPhase) : text("voiceTestSampleHint");
    v.indeterminate = m_voiceTestIndeterminate || !m_voiceTestProgress;
    v.progress = m_voiceTestProgress.value_or(0.0);
    v.percentText = m_voiceTestProgress && !m_voiceTestIndeterminate
                        ? QString::number(qRound(*m_voiceTestProgress * 100)) + u'%'
                        : QString();
    return v;
}
