#include "screens/voice/VoiceInputPanelModel.h"

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/ChatProvider.h"
#include "providers/SettingsProvider.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SpeechVoiceChoice.h"
#include "services/speech/SttService.h"
#include "services/speech/VoiceSttSendLogic.h"
#include "utils/ResponseParser.h"

#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

#include <exception>

using namespace Qt::StringLiterals;

namespace
{

const QString kWhisper = u"whisper"_s;
const QString kSystem = u"system"_s;

const QString kInitFailed = u"Voice mode failed to start on this device. Try again."_s;
const QString kMicrophoneRefused = u"Microphone access is required. Check that a microphone is connected and not "
                                   u"muted in your desktop's sound settings."_s;
const QString kWhisperRequired = u"On-device listening requires a Whisper speech model. Open Voice Settings and "
                                 u"download Tiny (or another) Whisper model, then try again."_s;
const QString kWhisperMissing = u"Download a Whisper speech model in Voice Settings to use on-device listening."_s;
const QString kWhisperStartFailed = u"Could not start Whisper listening. Open Voice Settings, confirm a Whisper "
                                    u"model is downloaded, then try again."_s;
const QString kStartFailed = u"Could not start listening. Check Voice Settings and try again."_s;
const QString kRetrying = u"Retrying microphone…"_s;
const QString kGaveUp = u"Could not start listening. Check Microphone and Speech Recognition in Settings → Privacy."_s;
const QString kMicrophoneUnavailable = u"Microphone unavailable. End call mode and try again."_s;

QString voiceFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

QString sttLocale(const AppSettings &settings)
{
    return QString(settings.voiceSttLanguage).replace(u'-', u'_');
}

// Clears the starting flag on every way out of a listening start.
struct StartingGuard {
    std::weak_ptr<bool> alive;
    bool *flag;
    std::function<void()> changed;
    ~StartingGuard()
    {
        if (alive.expired()) return;
        *flag = false;
        changed();
    }
};

} // namespace

VoiceInputPanelModel::VoiceInputPanelModel(QObject *parent) : QObject(parent)
{
    // The dictation buffer of a system recogniser's session.
    m_sttSendLogic = std::make_unique<VoiceSttSendLogic>(
        [this](const QString &text) {
            if (!alive()) return;
            m_transcript = text;
            emitChanged();
            _sendTranscribedMessage(text);
        },
        [this](const QString &text) {
            if (!alive()) return;
            m_transcript = text;
            emitChanged();
            _scrollTranscriptToEnd();
        });
}

VoiceInputPanelModel::~VoiceInputPanelModel()
{
    _teardown();
    // Tasks waiting on a delay resume now, see that the panel is gone and end.
    m_aliveToken.reset();
    if (m_scheduler) m_scheduler->releaseDelays();
}

// ---------------------------------------------------------------------------
// Inputs and derived values

ChatProvider *VoiceInputPanelModel::chatProvider() const
{
    return m_chatProvider.data();
}

SettingsProvider *VoiceInputPanelModel::settingsProvider() const
{
    return m_settings.data();
}

void VoiceInputPanelModel::setChatProvider(ChatProvider *chat)
{
    if (m_chatProvider == chat) return;
    m_chatProvider = chat;
    Q_EMIT inputsChanged();
    queueSetUp();
}

void VoiceInputPanelModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &VoiceInputPanelModel::changed);
    Q_EMIT inputsChanged();
    queueSetUp();
}

void VoiceInputPanelModel::setChatForTesting(VoiceLoopChat *chat)
{
    m_chat = chat;
}

void VoiceInputPanelModel::setRecognizerForTesting(VoiceRecognizer *recognizer)
{
    m_recognizer = recognizer;
}

void VoiceInputPanelModel::setSchedulerForTesting(VoiceLoopScheduler *scheduler)
{
    m_scheduler = scheduler;
}

void VoiceInputPanelModel::setSpeechEnginesForTesting(SpeechEngines *engines)
{
    m_engines = engines;
}

const AppSettings &VoiceInputPanelModel::settings() const
{
    static const AppSettings defaults;
    return m_settings ? m_settings->settings : defaults;
}

VoiceLoopScheduler &VoiceInputPanelModel::scheduler()
{
    if (!m_scheduler) {
        m_ownScheduler = std::make_unique<QtVoiceLoopScheduler>();
        m_scheduler = m_ownScheduler.get();
    }
    return *m_scheduler;
}

VoiceRecognizer &VoiceInputPanelModel::recognizer()
{
    if (!m_recognizer) {
        m_ownRecognizer = std::make_unique<SttVoiceRecognizer>(SttService::instance());
        m_recognizer = m_ownRecognizer.get();
    }
    return *m_recognizer;
}

SpeechEngines &VoiceInputPanelModel::engines()
{
    return m_engines ? *m_engines : SpeechEngines::instance();
}

bool VoiceInputPanelModel::chatBusy() const
{
    return m_chat && (m_chat->isSending() || m_chat->isLoading());
}

QString VoiceInputPanelModel::stateName() const
{
    switch (m_state) {
    case State::idle:
        return u"idle"_s;
    case State::listening:
        return u"listening"_s;
    case State::review:
        return u"review"_s;
    case State::thinking:
        return u"thinking"_s;
    case State::responding:
        return u"responding"_s;
    case State::speaking:
        return u"speaking"_s;
    }
    return u"idle"_s;
}

bool VoiceInputPanelModel::capturing() const
{
    return m_state == State::listening && (m_recognizerListening || m_isStartingListening);
}

bool VoiceInputPanelModel::starting() const
{
    return m_state == State::listening && !m_recognizerListening;
}

bool VoiceInputPanelModel::processing() const
{
    return m_state == State::thinking || m_state == State::responding;
}

bool VoiceInputPanelModel::orbBusy() const
{
    return processing() || (m_state == State::listening && !capturing());
}

QString VoiceInputPanelModel::hintKey() const
{
    if (m_state == State::review) return u"voiceConvoHintIdle"_s;
    const bool listening = m_state == State::listening;
    if (listening && starting()) return u"voiceConvoHintStarting"_s;
    if (listening) return u"voiceConvoHintListening"_s;
    if (processing()) return u"voiceConvoHintProcessing"_s;
    if (m_state == State::speaking) return QString();
    return u"voiceConvoHintIdle"_s;
}

QString VoiceInputPanelModel::accentRole() const
{
    if (m_state == State::listening || m_state == State::review) return u"primary"_s;
    if (processing()) return u"tertiary"_s;
    if (m_state == State::speaking) return u"secondary"_s;
    return u"primaryMuted"_s;
}

QString VoiceInputPanelModel::userTextShown() const
{
    if ((m_state == State::listening || m_state == State::review) && !m_transcript.trimmed().isEmpty())
        return m_transcript;
    return QString();
}

QString VoiceInputPanelModel::replyTextShown() const
{
    if (processing() || m_state == State::speaking || !m_responseText.isEmpty()) return m_responseText;
    return QString();
}

bool VoiceInputPanelModel::legacyComposer() const
{
    return settings().useLegacyComposer;
}

void VoiceInputPanelModel::setState(State state)
{
    if (m_state == state) return;
    m_state = state;
    emitChanged();
}

QString VoiceInputPanelModel::speechTextOf(const QString &content)
{
    return ResponseParser::cleanForTts(ResponseParser::parse(content).answer).trimmed();
}

bool VoiceInputPanelModel::isToolTrace(const QString &content)
{
    return content.startsWith(u"Tool call:"_s) || content.startsWith(u"MCP call:"_s) ||
           content.startsWith(u"🔧 MCP call:"_s);
}

// ---------------------------------------------------------------------------
// Set-up and initialisation

void VoiceInputPanelModel::queueSetUp()
{
    if (m_setUpQueued || m_setUpDone) return;
    m_setUpQueued = true;
    // After the first frame, as the panel is shown.
    QTimer::singleShot(0, this, [this] {
        m_setUpQueued = false;
        setUp();
    });
}

void VoiceInputPanelModel::setUp()
{
    if (m_setUpDone || m_disposed || !m_settings) return;
    if (!m_chat && m_chatProvider) {
        m_ownChat = std::make_unique<ChatProviderVoiceChat>(*m_chatProvider, m_settings, m_sendContext);
        m_chat = m_ownChat.get();
    }
    if (!m_chat) return;
    m_setUpDone = true;
    _initialize();
    m_chat->setVoiceConversationActive(true);
    if (settings().voiceCallMode) m_settings->updateVoiceCallMode();
    m_connections.append(connect(m_chat, &VoiceLoopChat::changed, this, &VoiceInputPanelModel::_onChatProviderChanged));
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_connections.append(connect(app, &QGuiApplication::applicationStateChanged, this,
                                     [this, last = app->applicationState()](Qt::ApplicationState now) mutable {
                                         const bool resumed =
                                             now == Qt::ApplicationActive && last != Qt::ApplicationActive;
                                         last = now;
                                         if (resumed) applicationResumed();
                                     }));
    }
}

QCoro::Task<void> VoiceInputPanelModel::_initialize()
{
    const std::weak_ptr<bool> token = m_aliveToken;
    try {
        SpeechEngine *native = engines().native();
        if (native && !native->isInitialized()) {
            const SpeechEngineSetup none;
            co_await native->initialize(none);
            if (token.expired()) co_return;
        }
        const AppSettings s = settings();
        const QString engineId = s.voiceTtsProvider;
        if (TtsEngine::usesSentenceStreaming(engineId)) {
            if (SpeechEngine *engine = engines().engine(engineId)) {
                const SpeechVoiceChoice choice = SpeechVoiceChoice::forMessage(engineId, nullptr, nullptr, s);
                QPointer<SpeechEngine> guard(engine);
                co_await engine->initialize(choice.setup);
                if (token.expired()) co_return;
                if (guard) guard->applyVoice(choice.voice);
            }
        }
        if (SpeechEngine *system = engines().native()) system->applyVoice(SpeechVoiceChoice::systemVoice(settings()));
        for (SpeechEngine *engine : engines().all())
            _wireEngine(engine);
        m_initialized = true;
        emitChanged();
    } catch (...) {
        qWarning().noquote() << u"VoiceInputPanel: initialization failed: "_s +
                                    voiceFailureText(std::current_exception());
        if (token.expired()) co_return;
        m_initialized = true;
        m_notice = kInitFailed;
        emitChanged();
    }
}

void VoiceInputPanelModel::_wireEngine(SpeechEngine *engine)
{
    if (!engine || m_wiredEngines.contains(engine)) return;
    m_wiredEngines.insert(engine);
    connect(engine, &QObject::destroyed, this, [this, engine] { m_wiredEngines.remove(engine); });
    connect(engine, &SpeechEngine::playbackStarted, this,
            [this, engine](UtteranceToken t) { _onSpeechEvent(engine, t, u"started"_s); });
    connect(engine, &SpeechEngine::completed, this,
            [this, engine](UtteranceToken t) { _onSpeechEvent(engine, t, u"completed"_s); });
    connect(engine, &SpeechEngine::failed, this,
            [this, engine](UtteranceToken t, const QString &) { _onSpeechEvent(engine, t, u"failed"_s); });
    connect(engine, &SpeechEngine::stopped, this,
            [this, engine](UtteranceToken t) { _onSpeechEvent(engine, t, u"stopped"_s); });
}

void VoiceInputPanelModel::_onSpeechEvent(SpeechEngine *engine, UtteranceToken token, const QString &kind)
{
    // Only the utterance this panel started moves the loop.
    if (!alive() || token == 0 || token != m_speechToken || engine != m_speechEngine.data()) return;
    if (kind == u"started") {
        m_speechFallbackText.clear();
        if (engine == engines().native()) setState(State::speaking);
        emitChanged();
        return;
    }
    m_speechToken = 0;
    m_speechEngine = nullptr;
    const QString unheard = m_speechFallbackText;
    m_speechFallbackText.clear();
    if (kind == u"completed") {
        _onTtsComplete();
    } else if (kind == u"failed") {
        // A voice that produced nothing for the whole reply (no pack, no
        // audio came back) is not heard at all: the system voice says it,
        // as when the voice refuses at once. An error once its audio has
        // started ends the utterance as if it had been spoken.
        if (m_state != State::speaking) return;
        if (!unheard.isEmpty() && engine != engines().native())
            _speakWithSystemVoice(unheard);
        else
            _onTtsComplete();
    } else if (m_state == State::speaking) {
        // Stopped by someone else (a read-aloud button): the turn ends here.
        _endTurnWhileSpeaking();
    }
}

// ---------------------------------------------------------------------------
// Listening

QCoro::Task<VoiceInputPanelModel::ReadinessAnswer> VoiceInputPanelModel::_ensureSttReady()
{
    const std::weak_ptr<bool> token = m_aliveToken;
    ReadinessAnswer answer;
    answer.engine = settings().voiceSttProvider;
    VoiceRecognizer &rec = recognizer();
    const bool allowed = co_await rec.microphoneAllowed();
    if (token.expired()) co_return answer;
    if (!allowed) {
        answer.notice = kMicrophoneRefused;
        co_return answer;
    }
    const bool systemAvailable = co_await rec.systemRecognizerAvailable();
    if (token.expired()) co_return answer;
    // Without a system recogniser (always on Linux, and in the sandbox when the
    // host has none) only Whisper can listen.
    const bool forcedWhisper = !systemAvailable;
    if (forcedWhisper && answer.engine == kSystem && m_settings) m_settings->updateVoiceSttProvider(kWhisper);
    if (answer.engine == kWhisper || forcedWhisper) {
        const std::optional<QString> model = rec.usableWhisperModel(settings().whisperModelId);
        if (!model) {
            answer.notice = forcedWhisper ? kWhisperRequired : kWhisperMissing;
            co_return answer;
        }
        if (m_settings && *model != m_settings->settings.whisperModelId) {
            co_await m_settings->updateWhisperModelId(*model);
            if (token.expired()) co_return answer;
        }
        if (m_settings && m_settings->settings.voiceSttProvider != kWhisper)
            m_settings->updateVoiceSttProvider(kWhisper);
        answer.engine = kWhisper;
    }
    if (rec.isInitialized() && rec.engineAvailable() && rec.activeEngine() == answer.engine) {
        _attachSttStreams();
        co_return answer;
    }
    bool ready = false;
    try {
        ready = co_await rec.initialize(sttLocale(settings()), answer.engine);
    } catch (...) {
        const QString error = voiceFailureText(std::current_exception());
        qWarning().noquote() << u"VoiceInputPanel: STT init failed: "_s + error;
        answer.notice = u"Could not start listening: "_s + error;
        co_return answer;
    }
    if (token.expired()) co_return answer;
    if (ready)
        _attachSttStreams();
    else
        answer.notice = forcedWhisper ? kWhisperStartFailed : kStartFailed;
    co_return answer;
}

QCoro::Task<void> VoiceInputPanelModel::_startListening(bool preserveBuffer)
{
    if (!alive() || m_isStartingListening) co_return;
    const std::weak_ptr<bool> token = m_aliveToken;
    m_isStartingListening = true;
    emitChanged();
    const StartingGuard guard{token, &m_isStartingListening, [this] { emitChanged(); }};

    const ReadinessAnswer ready = co_await _ensureSttReady();
    if (token.expired()) co_return;
    if (ready.notice) {
        m_state = State::idle;
        m_notice = ready.notice;
        emitChanged();
        co_return;
    }
    if (!preserveBuffer) {
        m_sttSendLogic->reset();
        m_responseText.clear();
    }
    // Nothing speaks while the user talks.
    m_speechToken = 0;
    m_speechEngine = nullptr;
    for (SpeechEngine *engine : engines().all())
        if (engine->isSpeaking()) engine->stop();

    const AppSettings session = settings();
    const QString engine = ready.engine;
    if (engine == kSystem) {
        co_await scheduler().delay(350);
        if (token.expired()) co_return;
    }
    m_state = State::listening;
    m_transcript = preserveBuffer ? m_sttSendLogic->displayText() : QString();
    m_notice.reset();
    emitChanged();

    const QString locale = sttLocale(session);
    const int listenSeconds = int(session.voiceSttListenForSeconds);
    const double pauseSeconds = double(session.voiceSttPauseForSeconds);
    const VoiceRecognizer::ResultCallback onResult = [this, token, engine,
                                                      pauseSeconds](const SttRecognitionResult &result) {
        if (!token.expired()) _handleSttResult(result, engine, pauseSeconds);
    };
    bool started = false;
    try {
        QCoro::Task<bool> start = recognizer().startListening(locale, onResult, listenSeconds, engine);
        started = co_await std::move(start);
    } catch (...) {
        qWarning().noquote() << u"VoiceInputPanel: startListening crashed: "_s +
                                    voiceFailureText(std::current_exception());
    }
    if (token.expired()) co_return;
    if (!started) {
        ++m_listenFailures;
        if (engine == kSystem && m_listenFailures < kListenFailureLimit) {
            co_await recognizer().initialize(locale, kSystem);
            if (token.expired()) co_return;
            co_await scheduler().delay(400);
            if (token.expired()) co_return;
            if (m_state == State::listening) {
                QCoro::Task<bool> again = recognizer().startListening(locale, onResult, listenSeconds, engine);
                started = co_await std::move(again);
                if (token.expired()) co_return;
            }
        }
    }
    if (started) {
        m_listenFailures = 0;
        co_return;
    }
    // Each failed start counts twice: restarts after 1 s and 2 s, then give up.
    ++m_listenFailures;
    m_recognizerListening = false;
    if (m_listenFailures < kListenFailureLimit) {
        m_state = State::listening;
        m_notice = kRetrying;
        emitChanged();
        _scheduleListenRestart(m_listenFailures * 500);
    } else {
        m_state = State::idle;
        m_notice = kGaveUp;
        emitChanged();
    }
}

QCoro::Task<void> VoiceInputPanelModel::_safeStartListening()
{
    const std::weak_ptr<bool> token = m_aliveToken;
    try {
        m_sttSendLogic->commitSession();
        co_await recognizer().stopListening();
        if (token.expired()) co_return;
        co_await scheduler().delay(200);
        if (token.expired()) co_return;
        co_await _startListening(true);
    } catch (...) {
        qWarning().noquote() << u"Voice: safe restart failed: "_s + voiceFailureText(std::current_exception());
        if (token.expired()) co_return;
        m_state = State::idle;
        m_recognizerListening = false;
        emitChanged();
    }
}

void VoiceInputPanelModel::_scheduleListenRestart(int delayMs)
{
    if (!alive() || m_listenFailures >= kListenFailureLimit) return;
    _cancelPendingListenRestart();
    m_listenRestart = scheduler().after(delayMs, [this] {
        m_listenRestart = 0;
        if (alive() && (m_state == State::listening || m_state == State::idle)) _safeStartListening();
    });
}

void VoiceInputPanelModel::_cancelPendingListenRestart()
{
    if (m_listenRestart) scheduler().cancel(m_listenRestart);
    m_listenRestart = 0;
}

void VoiceInputPanelModel::_attachSttStreams()
{
    if (m_sttStreamsAttached || m_disposed) return;
    m_sttStreamsAttached = true;
    VoiceRecognizer &rec = recognizer();
    m_connections.append(connect(&rec, &VoiceRecognizer::soundLevel, this, &VoiceInputPanelModel::_onLevel));
    m_connections.append(connect(&rec, &VoiceRecognizer::status, this, &VoiceInputPanelModel::_onStatus));
    m_connections.append(connect(&rec, &VoiceRecognizer::error, this, &VoiceInputPanelModel::_onError));
}

void VoiceInputPanelModel::_onLevel(double level)
{
    if (!alive()) return;
    m_soundLevel = level;
    Q_EMIT levelChanged();
    // Speech keeps the dictation's silence timer from running out.
    if (level > 0.15 && m_state == State::listening)
        m_sttSendLogic->notifySpeechActivity(double(settings().voiceSttPauseForSeconds));
}

void VoiceInputPanelModel::_onStatus(const QString &status)
{
    if (!alive()) return;
    if (status == u"listening") {
        m_listenFailures = 0;
        if (!m_recognizerListening) {
            m_recognizerListening = true;
            emitChanged();
        }
        return;
    }
    if (status != u"done" && status != u"notListening") return;
    if (m_recognizerListening) {
        m_recognizerListening = false;
        emitChanged();
    }
    if (m_state != State::listening) return;
    if (m_sttSendLogic->hasBufferedSpeech()) {
        m_sttSendLogic->commitSession();
        m_transcript = m_sttSendLogic->displayText();
        emitChanged();
    }
    _scheduleListenRestart(300);
}

void VoiceInputPanelModel::_onError(const QString &error)
{
    if (!alive()) return;
    if (SttService::isBenignSystemSttError(error)) {
        if (m_state == State::listening) _scheduleListenRestart(400);
        return;
    }
    qWarning().noquote() << u"Voice: STT error while in panel: "_s + error;
    if (error.contains(u"no audio is arriving"_s) || error.contains(u"Microphone is open but"_s)) {
        _cancelPendingListenRestart();
        m_state = State::idle;
        m_recognizerListening = false;
        m_notice = error;
        emitChanged();
        return;
    }
    ++m_listenFailures;
    if (m_listenFailures >= kListenFailureLimit) {
        _cancelPendingListenRestart();
        m_state = State::idle;
        m_recognizerListening = false;
        m_notice = kMicrophoneUnavailable;
        emitChanged();
        return;
    }
    if (m_state != State::listening) return;
    m_sttSendLogic->commitSession();
    m_transcript = m_sttSendLogic->displayText();
    emitChanged();
    _scheduleListenRestart(m_listenFailures * 400);
}

void VoiceInputPanelModel::_handleSttResult(const SttRecognitionResult &result, const QString &engine,
                                            double pauseSeconds)
{
    if (!alive() || m_state != State::listening) return;
    if (engine == kWhisper) {
        // Whisper's voice detector closes each utterance: a final result is sent at once.
        if (result.isFinal) {
            const QString text = result.text.trimmed();
            if (text.isEmpty()) return;
            m_transcript = text;
            emitChanged();
            _sendTranscribedMessage(text);
        } else {
            m_transcript = result.text;
            emitChanged();
            _scrollTranscriptToEnd();
        }
        return;
    }
    m_sttSendLogic->handleResult(result, pauseSeconds);
}

// ---------------------------------------------------------------------------
// Review and sending

QCoro::Task<void> VoiceInputPanelModel::_pauseListeningForReview()
{
    if (!alive()) co_return;
    const std::weak_ptr<bool> token = m_aliveToken;
    _cancelPendingListenRestart();
    m_sttSendLogic->cancelSilenceTimer();
    QString text;
    if (settings().voiceSttProvider == kWhisper) {
        text = m_transcript.trimmed();
        co_await recognizer().cancelListening();
        if (token.expired()) co_return;
    } else {
        co_await recognizer().stopListening();
        if (token.expired()) co_return;
        m_sttSendLogic->commitSession();
        text = m_sttSendLogic->displayText().trimmed();
    }
    if (!text.isEmpty()) {
        m_transcript = text;
        m_state = State::review;
    } else {
        m_state = State::idle;
    }
    m_recognizerListening = false;
    emitChanged();
}

void VoiceInputPanelModel::_discardReview()
{
    _cancelPendingListenRestart();
    m_sttSendLogic->reset();
    m_state = State::idle;
    m_transcript.clear();
    m_recognizerListening = false;
    emitChanged();
}

void VoiceInputPanelModel::_sendTranscribedMessage(std::optional<QString> given)
{
    if (m_isSending || !alive()) return;
    const QString text = given.value_or(m_transcript).trimmed();
    if (text.isEmpty()) {
        setState(State::idle);
        return;
    }
    m_isSending = true;
    m_awaitingReply = true;
    m_turnDismissed = false;
    m_spokenGroupMessageIds.clear();
    m_speakingGroupMessageId.reset();
    _cancelPendingListenRestart();
    if (m_resumeListening) scheduler().cancel(m_resumeListening);
    m_resumeListening = 0;
    m_sttSendLogic->cancelSilenceTimer();
    m_sttSendLogic->reset();
    m_transcript.clear();
    m_responseText.clear();
    m_state = State::thinking;
    m_recognizerListening = false;
    emitChanged();
    // Not waited for: the session ends while the turn goes out.
    recognizer().cancelListening();
    m_lastRawReply.clear();
    m_replyStartIndex = m_chat ? int(m_chat->messages().size()) : 0;
    if (m_chat) m_chat->send(text);
    if (!alive()) return;
    m_isSending = false;
    Q_EMIT messageSent();
    _monitorResponse();
}

// ---------------------------------------------------------------------------
// Following the reply

void VoiceInputPanelModel::_cancelReplyPoll()
{
    if (m_replyPoll) scheduler().cancel(m_replyPoll);
    m_replyPoll = 0;
}

void VoiceInputPanelModel::_armReplyPoll(bool group)
{
    m_groupPoll = group;
    if (m_replyPoll) scheduler().cancel(m_replyPoll);
    m_replyPoll = scheduler().after(kReplyPollMs, [this] {
        m_replyPoll = 0;
        if (m_groupPoll)
            _groupPollTick();
        else
            _singlePollTick();
    });
}

void VoiceInputPanelModel::_monitorResponse()
{
    if (m_chat && m_chat->isGroupChat())
        _monitorGroupResponse();
    else
        _monitorSingleResponse();
}

void VoiceInputPanelModel::_monitorSingleResponse()
{
    _cancelReplyPoll();
    m_streamingStarted = false;
    m_charsFed = 0;
    _armReplyPoll(false);
}

void VoiceInputPanelModel::_singlePollTick()
{
    if (!alive() || !m_chat) return;
    const bool busy = chatBusy();
    // The reply of this turn: looked for from the end back to the turn's start
    // only, past tool traces, never before the turn's own user message.
    const QList<ChatMessage> &messages = m_chat->messages();
    std::optional<ChatMessage> reply;
    for (int i = int(messages.size()) - 1; i >= m_replyStartIndex && i >= 0; --i) {
        const ChatMessage &m = messages.at(i);
        if (m.role == u"user") break;
        if (m.role == u"assistant" && !isToolTrace(m.content)) {
            reply = m;
            break;
        }
    }
    const QString raw = reply ? reply->content : QString();
    const QString text = speechTextOf(raw);
    if (raw != m_lastRawReply) {
        m_lastRawReply = raw;
        if (text != m_responseText) {
            m_responseText = text;
            _scrollTranscriptToEnd();
        }
        if (m_state != State::speaking) m_state = State::responding;
        emitChanged();
    }

    const QString engineId = settings().voiceTtsProvider;
    SpeechEngine *engine = TtsEngine::usesSentenceStreaming(engineId) ? engines().engine(engineId) : nullptr;
    if (engine && engine->isInitialized()) {
        if (text.size() > m_charsFed && !m_streamingStarted) {
            if (SpeechEngine *native = engines().native(); native && native->isSpeaking()) native->stop();
            const SpeechVoiceChoice choice =
                SpeechVoiceChoice::forMessage(engineId, m_chat->conversation(), reply ? &*reply : nullptr, settings());
            engine->applyVoice(choice.voice);
            _wireEngine(engine);
            const UtteranceToken token = engine->startStreaming();
            if (token) {
                m_speechEngine = engine;
                m_speechToken = token;
                m_speechFallbackText.clear();
                m_streamingStarted = true;
                setState(State::speaking);
            }
        }
        // Only what was added since the last tick; a text that shrank feeds nothing.
        if (m_streamingStarted && m_speechToken && text.size() > m_charsFed) {
            engine->feedText(m_speechToken, text.mid(m_charsFed));
            m_charsFed = int(text.size());
        }
        if (busy) {
            _armReplyPoll(false);
            return;
        }
        if (m_streamingStarted) {
            // Completion comes from the engine once everything fed was heard.
            if (m_speechEngine && m_speechToken) m_speechEngine->finishStreaming(m_speechToken);
            return;
        }
        if (raw.isEmpty()) {
            m_awaitingReply = false;
            setState(State::idle);
            return;
        }
        _readResponse(text, reply);
        return;
    }
    if (busy) {
        _armReplyPoll(false);
        return;
    }
    // The turn ended without any reply text (refused or failed): back to idle.
    if (raw.isEmpty()) {
        m_awaitingReply = false;
        setState(State::idle);
        return;
    }
    _readResponse(text, reply);
}

QCoro::Task<void> VoiceInputPanelModel::_readResponse(QString text, std::optional<ChatMessage> message)
{
    if (!alive()) co_return;
    const std::weak_ptr<bool> token = m_aliveToken;
    if (text.trimmed().isEmpty()) {
        m_awaitingReply = false;
        setState(State::idle);
        co_return;
    }
    setState(State::speaking);
    if (SpeechEngine *native = engines().native(); native && native->isSpeaking()) {
        if (m_speechEngine == native) m_speechToken = 0;
        native->stop();
    }
    if (!message && m_chat) {
        const QList<ChatMessage> &messages = m_chat->messages();
        for (int i = int(messages.size()) - 1; i >= m_replyStartIndex && i >= 0; --i)
            if (messages.at(i).role == u"assistant") {
                message = messages.at(i);
                break;
            }
    }
    const AppSettings s = settings();
    const QString engineId = s.voiceTtsProvider;
    QPointer<SpeechEngine> engine = TtsEngine::usesSentenceStreaming(engineId) ? engines().engine(engineId) : nullptr;
    if (engine) {
        const SpeechVoiceChoice choice = SpeechVoiceChoice::forMessage(
            engineId, m_chat ? m_chat->conversation() : nullptr, message ? &*message : nullptr, s);
        if (!engine->isInitialized()) {
            co_await engine->initialize(choice.setup);
            if (token.expired()) co_return;
        }
        if (engine && engine->isInitialized() && m_state == State::speaking) {
            engine->applyVoice(choice.voice);
            _wireEngine(engine);
            const UtteranceToken spoken = engine->speak(text);
            if (spoken) {
                m_speechEngine = engine.data();
                m_speechToken = spoken;
                m_speechFallbackText = text;
                co_return;
            }
        }
        if (m_state != State::speaking) co_return;
    }
    // The system voice speaks what the chosen engine cannot.
    _speakWithSystemVoice(text);
}

void VoiceInputPanelModel::_speakWithSystemVoice(const QString &text)
{
    m_speechFallbackText.clear();
    SpeechEngine *native = engines().native();
    UtteranceToken spoken = 0;
    if (native) {
        native->applyVoice(SpeechVoiceChoice::systemVoice(settings()));
        _wireEngine(native);
        spoken = native->speak(text);
    }
    if (spoken) {
        m_speechEngine = native;
        m_speechToken = spoken;
        return;
    }
    if (m_state == State::speaking) _onTtsComplete();
}

void VoiceInputPanelModel::_monitorGroupResponse()
{
    _cancelReplyPoll();
    m_groupLastText.clear();
    m_groupStableCount.clear();
    _armReplyPoll(true);
}

QList<ChatMessage> VoiceInputPanelModel::_groupAssistantMessages() const
{
    QList<ChatMessage> out;
    if (!m_chat) return out;
    const QList<ChatMessage> &messages = m_chat->messages();
    for (int i = qMax(0, m_replyStartIndex); i < messages.size(); ++i) {
        const ChatMessage &m = messages.at(i);
        if (m.role == u"assistant" && !isToolTrace(m.content)) out.append(m);
    }
    return out;
}

void VoiceInputPanelModel::_groupPollTick()
{
    if (!alive() || !m_chat) return;
    const bool busy = chatBusy();
    const QList<ChatMessage> list = _groupAssistantMessages();
    if (!list.isEmpty()) {
        const QString last = speechTextOf(list.last().content);
        bool dirty = false;
        if (last != m_responseText) {
            m_responseText = last;
            dirty = true;
        }
        if (m_state != State::speaking && m_state != State::responding) {
            m_state = State::responding;
            dirty = true;
        }
        if (dirty) emitChanged();
    }
    if (m_speakingGroupMessageId) {
        _armReplyPoll(true);
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        const ChatMessage &m = list.at(i);
        if (m_spokenGroupMessageIds.contains(m.id)) continue;
        const QString text = speechTextOf(m.content);
        const auto seen = m_groupLastText.constFind(m.id);
        if (seen != m_groupLastText.constEnd() && *seen == text) {
            m_groupStableCount[m.id] += 1;
        } else {
            m_groupLastText.insert(m.id, text);
            m_groupStableCount.insert(m.id, 0);
        }
        const bool settled = (i + 1 < list.size() || !busy) && m_groupStableCount.value(m.id) >= 2;
        if (settled && text.isEmpty()) {
            // Nothing to say in this reply (only code): the next one is spoken.
            m_spokenGroupMessageIds.insert(m.id);
            continue;
        }
        if (settled) {
            m_speakingGroupMessageId = m.id;
            _armReplyPoll(true);
            _readResponse(text, m);
            return;
        }
        break; // later replies wait for this one
    }
    if (busy || m_speakingGroupMessageId) {
        _armReplyPoll(true);
        return;
    }
    bool allSpoken = true;
    for (const ChatMessage &m : list)
        allSpoken = allSpoken && m_spokenGroupMessageIds.contains(m.id);
    if (!allSpoken) {
        _armReplyPoll(true);
        return;
    }
    _cancelReplyPoll();
    if (!list.isEmpty()) {
        _onTtsComplete();
    } else {
        m_awaitingReply = false;
        setState(State::idle);
    }
}

std::optional<ChatMessage> VoiceInputPanelModel::_nextStableGroupMessage()
{
    const bool busy = chatBusy();
    const QList<ChatMessage> list = _groupAssistantMessages();
    for (int i = 0; i < list.size(); ++i) {
        const ChatMessage &m = list.at(i);
        if (m_spokenGroupMessageIds.contains(m.id) || m.id == m_speakingGroupMessageId) continue;
        // The last reply may still be growing while the chat is busy.
        if (i + 1 == list.size() && busy) break;
        if (!speechTextOf(m.content).isEmpty()) return m;
        m_spokenGroupMessageIds.insert(m.id);
    }
    return std::nullopt;
}

bool VoiceInputPanelModel::_finishGroupUtteranceAndContinue()
{
    if (!m_chat || !m_chat->isGroupChat()) return false;
    if (m_speakingGroupMessageId) {
        m_spokenGroupMessageIds.insert(*m_speakingGroupMessageId);
        m_speakingGroupMessageId.reset();
    }
    if (const std::optional<ChatMessage> next = _nextStableGroupMessage()) {
        const QString text = speechTextOf(next->content);
        m_speakingGroupMessageId = next->id;
        _readResponse(text, *next);
        return true;
    }
    bool unspoken = false;
    for (const ChatMessage &m : _groupAssistantMessages())
        unspoken = unspoken || !m_spokenGroupMessageIds.contains(m.id);
    if (!chatBusy() && !unspoken) return false;
    if (!m_replyPoll) _monitorGroupResponse();
    // Nothing is spoken while the next reply is awaited.
    setState(State::responding);
    return true;
}

void VoiceInputPanelModel::_onTtsComplete()
{
    if (!alive()) return;
    if (_finishGroupUtteranceAndContinue()) return;
    _cancelReplyPoll();
    m_awaitingReply = false;
    m_speakingGroupMessageId.reset();
    setState(State::idle);
    const AppSettings &s = settings();
    if (!s.voiceContinuousConversation && !s.voiceCallMode) return;
    if (m_resumeListening) scheduler().cancel(m_resumeListening);
    m_resumeListening = scheduler().after(kResumeAfterSpeechMs, [this] {
        m_resumeListening = 0;
        if (alive() && (m_state == State::idle || m_state == State::speaking)) _startListening(false);
    });
}

void VoiceInputPanelModel::_onChatProviderChanged()
{
    if (!alive() || !m_chat) return;
    if (m_turnDismissed) {
        if (!chatBusy()) m_turnDismissed = false;
        return;
    }
    if (!m_chat->isGroupChat() || m_awaitingReply || m_isSending || m_replyPoll || m_speakingGroupMessageId ||
        !chatBusy() || processing() || m_state == State::speaking)
        return;
    // A group reply the panel did not ask for (an autonomous turn): followed and spoken too.
    m_awaitingReply = true;
    m_spokenGroupMessageIds.clear();
    m_speakingGroupMessageId.reset();
    m_replyStartIndex = int(m_chat->messages().size());
    _cancelPendingListenRestart();
    recognizer().cancelListening();
    m_state = State::thinking;
    m_recognizerListening = false;
    m_transcript.clear();
    m_responseText.clear();
    emitChanged();
    _monitorResponse();
}

// ---------------------------------------------------------------------------
// Taps, stopping, lifecycle

void VoiceInputPanelModel::orbTapped()
{
    _onOrbTap();
}

void VoiceInputPanelModel::orbLongPressed()
{
    if (m_state != State::idle) _stopEverything();
}

void VoiceInputPanelModel::pauseForReview()
{
    _pauseListeningForReview();
}

void VoiceInputPanelModel::stopEverything()
{
    _stopEverything();
}

void VoiceInputPanelModel::discardReview()
{
    _discardReview();
}

void VoiceInputPanelModel::sendReview()
{
    _sendTranscribedMessage();
}

void VoiceInputPanelModel::close()
{
    _stopEverything();
    Q_EMIT closeRequested();
}

void VoiceInputPanelModel::_onOrbTap()
{
    if (!m_initialized || !alive()) return;
    switch (m_state) {
    case State::idle:
        _startListening(false);
        break;
    case State::listening:
        _pauseListeningForReview();
        break;
    case State::review:
        _startListening(true);
        break;
    case State::thinking:
    case State::responding:
        _stopEverything();
        break;
    case State::speaking:
        _stopSpeaking();
        _endTurnWhileSpeaking();
        break;
    }
}

void VoiceInputPanelModel::_stopSpeaking()
{
    // Our own stop is not an outcome to react to.
    m_speechToken = 0;
    m_speechEngine = nullptr;
    engines().stopAll();
}

void VoiceInputPanelModel::_endTurnWhileSpeaking()
{
    // The turn is over for the panel: no more polling, no more group replies.
    _cancelReplyPoll();
    m_awaitingReply = false;
    m_speakingGroupMessageId.reset();
    m_spokenGroupMessageIds.clear();
    if (chatBusy()) m_turnDismissed = true;
    setState(State::idle);
}

void VoiceInputPanelModel::_stopEverything()
{
    if (!alive()) return;
    _cancelPendingListenRestart();
    _cancelReplyPoll();
    if (m_resumeListening) scheduler().cancel(m_resumeListening);
    m_resumeListening = 0;
    m_awaitingReply = false;
    m_speakingGroupMessageId.reset();
    m_spokenGroupMessageIds.clear();
    _stopSpeaking();
    recognizer().stopListening();
    m_sttSendLogic->reset();
    // The reply of the turn stops too, while it is being sent as well as while the chat loads.
    if (chatBusy()) m_chat->stopGeneration();
    m_recognizerListening = false;
    m_state = State::idle;
    m_transcript.clear();
    m_responseText.clear();
    emitChanged();
}

void VoiceInputPanelModel::applicationResumed()
{
    if (!alive() || !m_setUpDone) return;
    if (!chatBusy() && (m_state == State::speaking || processing())) {
        for (SpeechEngine *engine : engines().all())
            if (engine->isSpeaking()) return;
        const AppSettings &s = settings();
        if (s.voiceContinuousConversation || s.voiceCallMode) {
            if (m_resumeListening) scheduler().cancel(m_resumeListening);
            m_resumeListening = scheduler().after(kResumeAfterForegroundMs, [this] {
                m_resumeListening = 0;
                if (alive()) _safeStartListening();
            });
        } else {
            setState(State::idle);
        }
        return;
    }
    if (m_state == State::listening) {
        if (m_resumeListening) scheduler().cancel(m_resumeListening);
        m_resumeListening = scheduler().after(kResumeAfterForegroundMs, [this] {
            m_resumeListening = 0;
            if (alive() && m_state == State::listening) _safeStartListening();
        });
    }
}

void VoiceInputPanelModel::_teardown()
{
    if (m_disposed) return;
    m_disposed = true;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_sttStreamsAttached = false;
    if (m_scheduler) {
        if (m_listenRestart) m_scheduler->cancel(m_listenRestart);
        if (m_replyPoll) m_scheduler->cancel(m_replyPoll);
        if (m_resumeListening) m_scheduler->cancel(m_resumeListening);
    }
    m_listenRestart = m_replyPoll = m_resumeListening = 0;
    m_sttSendLogic->cancelSilenceTimer();
    if (!m_setUpDone) return;
    // Speech this panel started ends with it; nobody else's is touched.
    if (m_speechEngine && m_speechToken) m_speechEngine->stop();
    m_speechToken = 0;
    m_speechEngine = nullptr;
    if (m_recognizer) m_recognizer->stopListening();
    if (m_chat) m_chat->setVoiceConversationActive(false);
    if (m_settings && m_settings->settings.voiceCallMode) m_settings->updateVoiceCallMode();
}
