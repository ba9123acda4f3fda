/*
 * Runs the voice settings screen: it checks which speech engines work, stores each switch and
 * slider, and builds the status, choices and advanced cards. start() sets off the checks once a
 * settings provider is there. Their results land in member flags through update(), which emits
 * changed() so that the cards are read again. Setters go the other way, through applySettings() to
 * the provider, whose own change signal comes back as changed(). Every engine is reached through
 * m_services. The checks are coroutines that hold a QPointer to the model and stop after a wait if
 * it is gone.
 */
#include "screens/voicesettings/VoiceSettingsModel.h"

#include "screens/voicesettings/VoiceSettingsTexts.h"

#include "providers/settings/SettingsProvider.h"
#include "services/community/FeatureRequestService.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/KokoroSpeakerResolver.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/PcmPlayer.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SttService.h"
#include "services/speech/TtsService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "utils/LocaleDisplayNames.h"

#include <QDebug>

#include <cmath>

using namespace VoiceSettingsText;

namespace
{
// The service is a local of the coroutine, so it stays alive in the coroutine frame until the
// answer is in. Returning its task directly would destroy the service while the request still
// runs.
QCoro::Task<bool> askModerator()
{
    FeatureRequestService service;
    const bool answer = co_await service.isModerator();
    co_return answer;
}

// Turns a tag such as "en-US" into "en_US". replace() changes the string in place, hence the copy
// of the const argument.
QString listeningLocale(const QString &tag)
{
    QString locale = tag;
    return locale.replace(u'-', u'_');
}
} // namespace

// Each entry is a lambda that looks up its service when called, so building the model does not
// touch any engine, and setServices() can swap the whole set before start() uses it.
VoiceSettingsModel::Services VoiceSettingsModel::defaultServices()
{
    Services s;
    s.systemVoices = [] { return &TtsService::instance(); };
    s.onDeviceVoices = [] { return SpeechEngines::instance().engine(QString::fromLatin1(TtsEngine::kokoro)); };
    s.remoteVoices = [] { return &RemoteKokoroTtsService::instance(); };
    s.elevenLabs = [] { return &ElevenLabsTtsService::instance(); };
    s.grok = [] { return &GrokTtsService::instance(); };
    s.initializeListening = [](QString locale, QString engine) {
        return SttService::instance().initialize(std::move(locale), std::move(engine));
    };
    s.systemRecognizerAvailable = [] { return MacSystemSttService::instance().isAvailable(); };
    s.microphoneAllowed = [] { return VoiceCapturePermissions::ensureForVoiceInput(false); };
    s.resetWhisperEngine = [] { return WhisperSttService::instance().resetEngine(); };
    s.isModerator = [] { return askModerator(); };
    s.sandboxed = [] { return VoiceCapturePermissions::isSandboxed(); };
    s.soundOutput = [] { return AudioSinkPcmPlayer::outputAvailable(); };
    return s;
}

VoiceSettingsModel::VoiceSettingsModel(QObject *parent) : QObject(parent), m_services(defaultServices()) {}

// Ends the two stored listener connections by their handles. Disconnecting a handle that was never
// set does nothing, so this also holds for a model that never listened.
VoiceSettingsModel::~VoiceSettingsModel()
{
    disconnect(m_whisperListener);
    disconnect(m_kokoroListener);
}

SettingsProvider *VoiceSettingsModel::settingsProvider() const
{
    return m_settings.data();
}

void VoiceSettingsModel::setSettingsProvider(SettingsProvider *provider)
{
    // Setting the same provider again is a no-op, which avoids a second connection and a doubled
    // changed(). The old provider is disconnected first, or its edits would go on refreshing this
    // screen. Null is allowed and leaves the model on default settings.
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &VoiceSettingsModel::changed);
    Q_EMIT settingsProviderChanged();
    Q_EMIT changed();
}

// Falls back to one shared default object when there is no provider, or when it was destroyed and
// the QPointer became null. The result is a reference, so code that waits must copy it, as
// initServices() does.
const AppSettings &VoiceSettingsModel::current() const
{
    static const AppSettings defaults;
    return m_settings ? m_settings->settings() : defaults;
}

// Runs the change before the signal, so whoever reads the cards on changed() sees the new values,
// and several fields set in one call cost one refresh. The function runs at once and is not kept,
// which is why callers may capture their locals by reference.
void VoiceSettingsModel::update(const std::function<void()> &change)
{
    change();
    Q_EMIT changed();
}

// Without a provider the change is dropped. Nothing is emitted here: the refresh comes from the
// provider's signal connected in setSettingsProvider().
void VoiceSettingsModel::applySettings(const AppSettings::Changes &changes)
{
    if (m_settings) m_settings->applyChanges(changes);
}

// ---- Start ----

void VoiceSettingsModel::start()
{
    // A call without a provider returns before the flag is set, so a later call can still start
    // the checks. Once set, the flag keeps a second visit from running them twice. The two tasks
    // are not awaited and do not wait for each other.
    if (m_started || !m_settings) return;
    m_started = true;
    initServices();
    loadVoiceImportAccess();
}

QCoro::Task<void> VoiceSettingsModel::initServices()
{
    QPointer<VoiceSettingsModel> self(this);
    TtsService *tts = m_services.systemVoices();
    const SpeechEngineSetup noSetup;
    co_await tts->initialize(noSetup);
    // The model may be destroyed while a task waits, so each wait is followed by this test before
    // any member is touched.
    if (!self) co_return;
    const bool systemAvailable = co_await m_services.systemRecognizerAvailable();
    if (!self) co_return;
    // Stored before the next step because whisperOnly() reads this flag. It starts false, so until
    // here the model acts as if no system recogniser existed.
    update([&] { m_systemSttAvailable = systemAvailable; });
    if (whisperOnly() && current().voiceSttProvider == u"system") {
        AppSettings::Changes c;
        c.voiceSttProvider = QStringLiteral("whisper");
        applySettings(c);
    }
    // A copy, since the provider's settings can change during the waits below. It is taken after
    // the possible switch above, so listening starts with "whisper" and not with the replaced
    // "system".
    const AppSettings settings = current();
    const QString locale = listeningLocale(settings.voiceSttLanguage);
    const bool listening = co_await m_services.initializeListening(locale, settings.voiceSttProvider);
    if (!self) co_return;
    const bool speaking = speakingAvailable(*tts);
    update([&] {
        m_ttsAvailable = speaking;
        m_sttAvailable = listening;
    });
    tts->setSpeechRate(settings.voiceSpeechRate);
    tts->setPitch(settings.voicePitch);
    tts->setLanguage(settings.voiceLanguage);
    // With no stored name the engine keeps the voice it has.
    if (settings.voiceName) tts->setVoice(settings.voiceName);
    co_await checkKokoroModel();
    if (!self) co_return;
    co_await checkWhisperModel();
    if (!self) co_return;
    co_await checkCloudTts(current().voiceTtsProvider);
    if (!self) co_return;
    // Reads the settings afresh, as the user may have picked another engine during the waits. The
    // offer comes last because it depends on the Whisper check, and it is held back while a
    // download is already running.
    if (whisperOnly() && current().voiceSttProvider == u"whisper" && !m_whisperReady && !m_whisperDownloading)
        Q_EMIT persistentSnack(text("voiceSttMacosDownloadWhisper"), QStringLiteral("downloadWhisper"));
}

QCoro::Task<void> VoiceSettingsModel::loadVoiceImportAccess()
{
    QPointer<VoiceSettingsModel> self(this);
    const bool moderator = co_await m_services.isModerator();
    if (!self) co_return;
    update([&] { m_canImportVoicePacks = moderator; });
}

// ---- Status chips ----

bool VoiceSettingsModel::speakingAvailable(TtsService &tts) const
{
    // Voices that cannot be heard are not available: the machine needs a sound output too.
    return tts.isInitialized() && (!m_services.soundOutput || m_services.soundOutput());
}

// A missing sandbox check counts as not sandboxed. Example: no sandbox and a working system
// recogniser gives false; either a sandbox or no recogniser gives true.
bool VoiceSettingsModel::whisperOnly() const
{
    // The store sandbox has no other recogniser; nor has a machine without a system one.
    return (m_services.sandboxed && m_services.sandboxed()) || !m_systemSttAvailable;
}

// Corrects the answer without writing to the settings: a stored "system" reads as "whisper" while
// whisperOnly() holds. initServices() and retryListeningStatus() are what rewrite the stored
// value.
QString VoiceSettingsModel::effectiveSttProvider() const
{
    const QString stored = current().voiceSttProvider;
    if (whisperOnly() && stored != u"whisper") return QStringLiteral("whisper");
    return stored;
}

bool VoiceSettingsModel::listeningReady() const
{
    // Whisper is judged by its model alone; any other engine by the result of the last
    // initialization.
    return effectiveSttProvider() == u"whisper" ? m_whisperReady : m_sttAvailable;
}

QString VoiceSettingsModel::listeningStatusValue() const
{
    const QString engine = effectiveSttProvider();
    if (listeningReady()) return sttProviderLabel(engine);
    if (engine == u"whisper") return text("voiceNeedsDownload");
    return text("voiceUnavailable");
}

// Any id not named here, "system" included, gets the system voice's label. ttsProviderHint() has
// the same cases, so a new engine needs an entry in both, or choices() would pair its name with
// the wrong hint.
QString VoiceSettingsModel::ttsProviderLabel(const QString &id)
{
    if (id == u"kokoro") return text("voiceTtsOnDeviceNeural");
    if (id == u"kokoro_remote") return text("voiceTtsPcVoice");
    if (id == u"elevenlabs") return QStringLiteral("ElevenLabs");
    if (id == u"grok") return QStringLiteral("Grok");
    return text("voiceTtsSystemVoice");
}

QString VoiceSettingsModel::ttsProviderHint(const QString &id)
{
    if (id == u"kokoro") return text("voiceTtsOnDeviceHint");
    if (id == u"kokoro_remote") return text("voiceTtsPcHint");
    if (id == u"elevenlabs") return text("voiceTtsElevenLabsHint");
    if (id == u"grok") return text("voiceTtsGrokHint");
    return text("voiceTtsSystemHint");
}

QString VoiceSettingsModel::sttProviderLabel(const QString &id) const
{
    if (id == u"whisper") return QStringLiteral("Whisper");
    return text("voiceSttOnDevice");
}

QString VoiceSettingsModel::sttProviderHint(const QString &id) const
{
    if (id == u"whisper") return text("voiceSttWhisperHint");
    // Needs both the sandbox and a missing recogniser, which is narrower than whisperOnly(), where
    // either is enough.
    if (m_services.sandboxed && m_services.sandboxed() && !m_systemSttAvailable)
        return text("voiceSttMacosDownloadWhisper");
    return text("voiceSttSystemHint");
}

QCoro::Task<void> VoiceSettingsModel::retrySpeakingStatus()
{
    QPointer<VoiceSettingsModel> self(this);
    TtsService *tts = m_services.systemVoices();
    const SpeechEngineSetup noSetup;
    co_await tts->initialize(noSetup);
    if (!self) co_return;
    // Copied after the wait, so rate, pitch, language and voice are the latest stored ones when
    // handed to the engine again.
    const AppSettings settings = current();
    tts->setSpeechRate(settings.voiceSpeechRate);
    tts->setPitch(settings.voicePitch);
    tts->setLanguage(settings.voiceLanguage);
    if (settings.voiceName) tts->setVoice(settings.voiceName);
    // Only the chosen engine is checked again here, whereas initServices() runs both checks.
    if (settings.voiceTtsProvider == u"kokoro")
        co_await checkKokoroModel();
    else
        co_await checkCloudTts(settings.voiceTtsProvider);
    if (!self) co_return;
    const bool ready = speakingAvailable(*tts);
    update([&] { m_ttsAvailable = ready; });
    Q_EMIT snack(ready ? text("voiceAvailable") : text("voiceUnavailable"));
}

QCoro::Task<void> VoiceSettingsModel::retryListeningStatus()
{
    QPointer<VoiceSettingsModel> self(this);
    const AppSettings settings = current();
    const bool microphone = co_await m_services.microphoneAllowed();
    if (!self) co_return;
    // A missing microphone is only reported; the recogniser is still checked, so the chip gets a
    // fresh state either way.
    if (!microphone)
        Q_EMIT snack(QStringLiteral("No microphone could be opened. Check that one is connected and not muted in "
                                    "your desktop's sound settings."));
    // Fixed once, before the setting is rewritten and before further waits, so the rest of this
    // retry checks and reports one engine even if the user picks another meanwhile.
    const QString engine = effectiveSttProvider();
    if (whisperOnly() && settings.voiceSttProvider == u"system") {
        AppSettings::Changes c;
        c.voiceSttProvider = QStringLiteral("whisper");
        applySettings(c);
    }
    if (engine == u"whisper") {
        co_await checkWhisperModel();
        if (!self) co_return;
        if (!m_whisperReady) {
            // A running download is left alone: the user is told, and the retry ends without
            // starting a second one or changing the chip.
            if (m_whisperDownloading) {
                Q_EMIT snack(text("voiceDownloadingListeningModel"));
                co_return;
            }
            const bool sandboxOnly = m_services.sandboxed && m_services.sandboxed() && !m_systemSttAvailable;
            Q_EMIT persistentSnack(sandboxOnly ? text("voiceSttMacosDownloadWhisper") : text("voiceNeedsDownload"),
                                   QStringLiteral("downloadWhisper"));
            // Waits for the download to end, then goes on to initialize whatever its outcome; the
            // check after that decides what is reported.
            co_await downloadWhisperModel();
            if (!self) co_return;
        }
    }
    const QString locale = listeningLocale(settings.voiceSttLanguage);
    const bool listening = co_await m_services.initializeListening(locale, engine);
    if (!self) co_return;
    if (engine == u"whisper") {
        co_await checkWhisperModel();
        if (!self) co_return;
    }
    update([&] { m_sttAvailable = listening; });
    // The same rule as listeningReady(), but applied to the engine this retry began with.
    const bool ready = engine == u"whisper" ? m_whisperReady : listening;
    Q_EMIT snack(text("voiceStatusListening") + QStringLiteral(": ") +
                 (ready ? text("voiceAvailable") : text("voiceUnavailable")));
}

// ---- Switches and sliders ----

void VoiceSettingsModel::setAutoRead(bool on)
{
    AppSettings::Changes c;
    c.voiceAutoRead = on;
    applySettings(c);
}

void VoiceSettingsModel::setAutoSend(bool on)
{
    AppSettings::Changes c;
    c.voiceAutoSend = on;
    applySettings(c);
}

void VoiceSettingsModel::setContinuousConversation(bool on)
{
    AppSettings::Changes c;
    c.voiceContinuousConversation = on;
    applySettings(c);
}

void VoiceSettingsModel::setSpeechRate(double rate)
{
    // The clamped value goes to both the settings and the engine, so they cannot differ: 1.7 is
    // stored and spoken as 1.0. The system voice gets it even while another engine is chosen.
    const double value = qBound(0.0, rate, 1.0);
    AppSettings::Changes c;
    c.voiceSpeechRate = value;
    applySettings(c);
    m_services.systemVoices()->setSpeechRate(value);
}

void VoiceSettingsModel::setPitch(double pitch)
{
    const double value = qBound(0.5, pitch, 2.0);
    AppSettings::Changes c;
    c.voicePitch = value;
    applySettings(c);
    m_services.systemVoices()->setPitch(value);
}

// One stored speed serves the on-device, PC and cloud voices. It is saved first, then passed to
// the engine in use; with the system voice it is only saved, as that one follows rate and pitch.
void VoiceSettingsModel::setSpeed(double speed)
{
    const double value = qBound(0.5, speed, 2.0);
    AppSettings::Changes c;
    c.voiceKokoroSpeed = value;
    applySettings(c);
    const QString engine = current().voiceTtsProvider;
    if (engine == u"kokoro") {
        // There may be no on-device engine, hence the null test. The setup carries speaker and
        // speed together, so the stored speaker is sent along with the new speed.
        if (SpeechEngine *onDevice = m_services.onDeviceVoices()) {
            SpeechVoiceSetup voice;
            voice.speakerId = int(current().voiceKokoroSpeakerId);
            voice.speed = value;
            onDevice->applyVoice(voice);
        }
    } else if (engine == u"kokoro_remote") {
        m_services.remoteVoices()->speed = value;
    } else if (engine == u"elevenlabs" || engine == u"grok") {
        // Both cloud services get the speed whichever is chosen, so switching between them keeps
        // it.
        m_services.elevenLabs()->setSpeed(value);
        m_services.grok()->setSpeed(value);
    }
}

void VoiceSettingsModel::setPauseSeconds(double seconds)
{
    AppSettings::Changes c;
    // Rounds to whole seconds before clamping to 1 to 120: 2.5 becomes 3, and 0.4 becomes 0 and
    // then 1. The value is only stored here; no engine is told.
    c.voiceSttPauseForSeconds = qBound(qint64(1), qRound64(seconds), qint64(120));
    applySettings(c);
}

void VoiceSettingsModel::setListenSeconds(double seconds)
{
    AppSettings::Changes c;
    // Works like the pause but within 15 to 300, so 10 becomes 15 and 400 becomes 300.
    c.voiceSttListenForSeconds = qBound(qint64(15), qRound64(seconds), qint64(300));
    applySettings(c);
}

// The order of appending is the order on screen. With "kokoro" and Whisper chosen and both ready,
// the rows are speed, deletePacks, pause, listen, deleteWhisper; with "kokoro" not ready, the
// first two are left out.
QStringList VoiceSettingsModel::advancedRows() const
{
    QStringList rows;
    const AppSettings &s = current();
    const QString engine = s.voiceTtsProvider;
    if (engine == u"kokoro") {
        if (m_kokoroReady) rows << QStringLiteral("speed") << QStringLiteral("deletePacks");
    } else if (engine == u"kokoro_remote" || engine == u"elevenlabs" || engine == u"grok") {
        rows << QStringLiteral("speed");
    } else {
        rows << QStringLiteral("rate") << QStringLiteral("pitch");
    }
    rows << QStringLiteral("pause") << QStringLiteral("listen");
    if (s.voiceSttProvider == u"whisper" && m_whisperReady) rows << QStringLiteral("deleteWhisper");
    return rows;
}

VoiceStatusView VoiceSettingsModel::status() const
{
    VoiceStatusView v;
    v.speakingReady = m_ttsAvailable;
    v.speakingValue = m_ttsAvailable ? text("voiceAvailable") : text("voiceUnavailable");
    v.listeningReady = listeningReady();
    v.listeningValue = listeningStatusValue();
    return v;
}

VoiceChoicesView VoiceSettingsModel::choices() const
{
    const AppSettings &s = current();
    // The recogniser is shown as the one in effect, not the one stored, so the card agrees with
    // the listening chip.
    const QString effective = effectiveSttProvider();
    VoiceChoicesView v;
    v.autoRead = s.voiceAutoRead;
    v.autoSend = s.voiceAutoSend;
    v.continuous = s.voiceContinuousConversation;
    v.ttsProvider = s.voiceTtsProvider;
    v.ttsSubtitle = ttsProviderLabel(s.voiceTtsProvider) + u'\n' + ttsProviderHint(s.voiceTtsProvider);
    v.effectiveStt = effective;
    v.sttSubtitle = sttProviderLabel(effective) + u'\n' + sttProviderHint(effective);
    v.canImportVoicePacks = m_canImportVoicePacks;
    v.voiceLanguageSubtitle = LocaleDisplayNames::displayName(s.voiceLanguage) + u'\n' + text("voiceLanguageSubtitle");
    v.hasVoiceName = s.voiceName.has_value();
    v.voiceSelectionValue = s.voiceName ? formatVoiceName(*s.voiceName) : text("voiceDefault");
    v.sttLanguageSubtitle =
        LocaleDisplayNames::displayName(s.voiceSttLanguage) + u'\n' + text("voiceSttLanguageSubtitle");
    return v;
}

VoiceAdvancedView VoiceSettingsModel::advanced() const
{
    const AppSettings &s = current();
    VoiceAdvancedView v;
    // An experience level that was never set counts as not "beginner", so the card is shown.
    v.shown = s.aiExperienceLevel.value_or(QString()) != u"beginner";
    v.rows = advancedRows();
    v.speed = s.voiceKokoroSpeed;
    v.speedLabel = KokoroSpeakerResolver::speedLabel(s.voiceKokoroSpeed);
    v.rate = s.voiceSpeechRate;
    // The rate runs from 0 to 1 and is shown as a whole percentage: 0.456 reads "46%".
    v.rateLabel = QString::number(qRound(s.voiceSpeechRate * 100)) + u'%';
    v.pitch = s.voicePitch;
    v.pitchLabel = QString::number(s.voicePitch, 'f', 1);
    v.pause = double(s.voiceSttPauseForSeconds);
    v.pauseLabel = format("voiceSttSeconds", {{QStringLiteral("seconds"), s.voiceSttPauseForSeconds}});
    v.listen = double(s.voiceSttListenForSeconds);
    v.listenLabel = format("voiceSttSeconds", {{QStringLiteral("seconds"), s.voiceSttListenForSeconds}});
    return v;
}
