/*
 * Sets up the voice panel and runs its listening half, from opening the microphone to handing over
 * a finished phrase. Once settings and a chat are present, set-up prepares the speech engines and
 * subscribes to chat and application changes. A listening start checks microphone, recogniser and
 * model, then opens a session whose results either go straight to sending (Whisper) or through the
 * dictation buffer. Sessions that end or fail come back through one restart timer, with a shared
 * failure count that decides when to give up. Coroutines hold a weak token, since the panel can
 * disappear while they wait.
 */
#include "screens/voice/VoiceInputPanelModel.h"

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SpeechVoiceChoice.h"
#include "services/speech/SttService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/VoiceSttSendLogic.h"
#include "utils/ResponseParser.h"

#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

#include <exception>

using namespace Qt::StringLiterals;

namespace
{

// These ids are compared with the stored voiceSttProvider setting and passed to the recogniser, so
// they must match the stored spelling exactly.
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

// Rethrowing is the way to get at the type inside an exception_ptr. The pointer must not be null;
// callers pass std::current_exception() from inside a catch block.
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

// Turns a tag such as "en-US" into "en_US". The replacement works in place, so it is made on a
// copy and the settings stay untouched.
QString sttLocale(const AppSettings &settings)
{
    return QString(settings.voiceSttLanguage).replace(u'-', u'_');
}

// Clears the starting flag on every way out of a listening start.
struct StartingGuard {
    // The flag is a member of the panel, so an expired token means the memory behind it may be
    // gone and must not be written.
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
            // This callback sends the text as a turn; the second one below merely shows words
            // still being dictated.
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
    // The token must expire before the delays are released. In the other order a resumed task
    // would still find it valid and go on using a panel that is being destroyed.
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
    // Chat and settings may arrive in either order. Both setters queue set-up, and setUp leaves
    // itself undone until it has what it needs.
    if (m_chatProvider == chat) return;
    m_chatProvider = chat;
    Q_EMIT inputsChanged();
    queueSetUp();
}

void VoiceInputPanelModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    // legacyComposer is read from the settings, so a settings change has to be passed on as a
    // change of the panel.
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &VoiceInputPanelModel::changed);
    Q_EMIT inputsChanged();
    queueSetUp();
}

void VoiceInputPanelModel::setChatForTesting(VoiceLoopChat *chat)
{
    // The pointer is borrowed, not owned. Because m_chat is then no longer null, setUp does not
    // build its own adapter around the chat provider.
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
    // The static defaults give callers a valid reference even when no settings provider is set or
    // it has been destroyed.
    static const AppSettings defaults;
    return m_settings ? m_settings->settings() : defaults;
}

VoiceLoopScheduler &VoiceInputPanelModel::scheduler()
{
    // Created on first use, so a scheduler put in place earlier by a test keeps the Qt one from
    // being built.
    if (!m_scheduler) {
        m_ownScheduler = std::make_unique<QtVoiceLoopScheduler>();
        m_scheduler = m_ownScheduler.get();
    }
    return *m_scheduler;
}

VoiceRecognizer &VoiceInputPanelModel::recognizer()
{
    // Created late for the same reason as the scheduler: SttService is not touched when a
    // recogniser has been supplied.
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

bool VoiceInputPanelModel::capturing() const
{
    // A start in progress counts as capturing before the recogniser reports that it listens.
    // During it both capturing and starting are true and orbBusy is false; between two attempts
    // capturing turns false and orbBusy true.
    return m_state == State::Listening && (m_recognizerListening || m_isStartingListening);
}

bool VoiceInputPanelModel::starting() const
{
    return m_state == State::Listening && !m_recognizerListening;
}

bool VoiceInputPanelModel::processing() const
{
    return m_state == State::Thinking || m_state == State::Responding;
}

bool VoiceInputPanelModel::orbBusy() const
{
    return processing() || (m_state == State::Listening && !capturing());
}

QString VoiceInputPanelModel::hintKey() const
{
    if (m_state == State::Review) return u"voiceConvoHintIdle"_s;
    const bool listening = m_state == State::Listening;
    if (listening && starting()) return u"voiceConvoHintStarting"_s;
    if (listening) return u"voiceConvoHintListening"_s;
    if (processing()) return u"voiceConvoHintProcessing"_s;
    // Speaking has no hint line, which the empty key expresses.
    if (m_state == State::Speaking) return QString();
    return u"voiceConvoHintIdle"_s;
}

VoiceInputPanelModel::Accent VoiceInputPanelModel::accentRole() const
{
    if (m_state == State::Listening || m_state == State::Review) return Accent::Primary;
    if (processing()) return Accent::Tertiary;
    if (m_state == State::Speaking) return Accent::Secondary;
    return Accent::PrimaryMuted;
}

QString VoiceInputPanelModel::userTextShown() const
{
    // Text of nothing but spaces counts as no words, yet other text is returned untrimmed.
    if ((m_state == State::Listening || m_state == State::Review) && !m_transcript.trimmed().isEmpty())
        return m_transcript;
    return QString();
}

QString VoiceInputPanelModel::replyTextShown() const
{
    if (processing() || m_state == State::Speaking || !m_responseText.isEmpty()) return m_responseText;
    return QString();
}

bool VoiceInputPanelModel::legacyComposer() const
{
    return settings().useLegacyComposer;
}

void VoiceInputPanelModel::setState(State state)
{
    // Emits on a real change alone. Code that alters several fields together writes m_state
    // directly and emits once at the end, so bindings don't see a half-made change.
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
    // Matches only at the very start and with this exact case, so a reply that mentions a tool
    // call further on is not taken for a trace.
    return content.startsWith(u"Tool call:"_s) || content.startsWith(u"MCP call:"_s) ||
           content.startsWith(u"🔧 MCP call:"_s);
}

// ---------------------------------------------------------------------------
// Set-up and initialisation

void VoiceInputPanelModel::queueSetUp()
{
    // Two setters called in the same pass of the event loop share one timer.
    if (m_setUpQueued || m_setUpDone) return;
    m_setUpQueued = true;
    // After the first frame, as the panel is shown.
    QTimer::singleShot(0, this, [this] {
        // Cleared before setUp runs: if that returns early because an input is missing, the next
        // setter can queue it again.
        m_setUpQueued = false;
        setUp();
    });
}

void VoiceInputPanelModel::setUp()
{
    if (m_setUpDone || m_disposed || !m_settings) return;
    // An adapter is built only when no chat was supplied beforehand.
    if (!m_chat && m_chatProvider) {
        m_ownChat = std::make_unique<ChatProviderVoiceChat>(*m_chatProvider, m_settings, m_sendContext);
        m_chat = m_ownChat.get();
    }
    if (!m_chat) return;
    // Set before the calls below, so set-up cannot run twice and connect the signals twice.
    m_setUpDone = true;
    // Not awaited: it runs up to its first real wait and finishes later, while the connections
    // below are made now.
    _initialize();
    m_chat->setVoiceConversationActive(true);
    if (settings().voiceCallMode) m_settings->updateVoiceCallMode();
    m_connections.append(connect(m_chat, &VoiceLoopChat::changed, this, &VoiceInputPanelModel::_onChatProviderChanged));
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_connections.append(connect(app, &QGuiApplication::applicationStateChanged, this,
                                     [this, last = app->applicationState()](Qt::ApplicationState now) mutable {
                                         // Only a step into the active state counts. Inactive to
                                         // active calls applicationResumed; active to active does
                                         // not. The lambda is mutable because it remembers the
                                         // last state itself.
                                         const bool resumed =
                                             now == Qt::ApplicationActive && last != Qt::ApplicationActive;
                                         last = now;
                                         if (resumed) applicationResumed();
                                     }));
    }
}

// Prepares the system engine, then the chosen one if it streams sentences, and wires their signals
// last. As long as the panel lives, m_initialized becomes true on failure too, then together with
// a notice, so the surface does not wait forever.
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
                // The engine is not owned here and could be destroyed during the wait, so it is
                // tested again before the voice is applied.
                QPointer<SpeechEngine> guard(engine);
                co_await engine->initialize(choice.setup);
                if (token.expired()) co_return;
                if (guard) guard->applyVoice(choice.voice);
            }
        }
        // The system engine gets its voice whichever engine is chosen, since it also speaks for a
        // voice that fails unheard.
        if (SpeechEngine *system = engines().native()) system->applyVoice(SpeechVoiceChoice::systemVoice(settings()));
        for (SpeechEngine *engine : engines().all())
            _wireEngine(engine);
        m_initialized = true;
        emitChanged();
    } catch (...) {
        qWarning().noquote() << u"VoiceInputPanel: initialization failed: "_s +
                                    voiceFailureText(std::current_exception());
        // The log line above touches no members; everything below does, so the token is tested in
        // between.
        if (token.expired()) co_return;
        m_initialized = true;
        m_notice = kInitFailed;
        emitChanged();
    }
}

void VoiceInputPanelModel::_wireEngine(SpeechEngine *engine)
{
    // An engine wired twice would deliver each of its events twice.
    if (!engine || m_wiredEngines.contains(engine)) return;
    m_wiredEngines.insert(engine);
    // Forgets the address when the engine dies. Otherwise a new engine allocated at the same
    // address would look wired and its events would be missed.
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
    // A start keeps the token, since the end of the same utterance is still to come. Dropping the
    // fallback text marks the voice as heard, so a later failure is not repeated by the system
    // voice.
    if (kind == u"started") {
        m_speechFallbackText.clear();
        if (engine == engines().native()) setState(State::Speaking);
        emitChanged();
        return;
    }
    // Cleared before the handlers below, because they may begin another utterance; clearing
    // afterwards would wipe the new token.
    m_speechToken = 0;
    m_speechEngine = nullptr;
    // Copied first, as the text is needed below to say the reply again.
    const QString unheard = m_speechFallbackText;
    m_speechFallbackText.clear();
    if (kind == u"completed") {
        _onTtsComplete();
    } else if (kind == u"failed") {
        // A voice that produced nothing for the whole reply (no pack, no
        // audio came back) is not heard at all: the system voice says it,
        // as when the voice refuses at once. An error once its audio has
        // started ends the utterance as if it had been spoken.
        if (m_state != State::Speaking) return;
        if (!unheard.isEmpty() && engine != engines().native())
            _speakWithSystemVoice(unheard);
        else
            _onTtsComplete();
    } else if (m_state == State::Speaking) {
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
    const VoiceCapturePermissionResult access = co_await rec.microphoneAccess();
    if (token.expired()) co_return answer;
    // The microphone is checked first: without it neither the recogniser nor a model is looked at.
    if (!access.microphone) {
        answer.notice = VoiceCapturePermissions::refusalText(access, kMicrophoneRefused);
        co_return answer;
    }
    const bool systemAvailable = co_await rec.systemRecognizerAvailable();
    if (token.expired()) co_return answer;
    // Without a system recogniser (always on Linux, and in the sandbox when the
    // host has none) only Whisper can listen.
    const bool forcedWhisper = !systemAvailable;
    // The forced choice is stored, so the settings name the engine that really listens.
    if (forcedWhisper && answer.engine == kSystem && m_settings) m_settings->updateVoiceSttProvider(kWhisper);
    if (answer.engine == kWhisper || forcedWhisper) {
        const std::optional<QString> model = rec.usableWhisperModel(settings().whisperModelId);
        if (!model) {
            answer.notice = forcedWhisper ? kWhisperRequired : kWhisperMissing;
            co_return answer;
        }
        // The usable model can differ from the one chosen in the settings; its id is then saved
        // before the recogniser is initialised.
        if (m_settings && *model != m_settings->settings().whisperModelId) {
            co_await m_settings->updateWhisperModelId(*model);
            if (token.expired()) co_return answer;
        }
        if (m_settings && m_settings->settings().voiceSttProvider != kWhisper)
            m_settings->updateVoiceSttProvider(kWhisper);
        answer.engine = kWhisper;
    }
    // A restart with the same engine skips initialisation. If the active engine is "system" and
    // "whisper" is wanted, the test fails and the recogniser is set up anew.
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
        // A thrown error becomes a notice, so the caller has one way of learning that listening
        // failed.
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

// With preserveBuffer false this begins a fresh turn and clears the dictation and the old reply. A
// restart passes true, so words already dictated stay in the buffer and on screen.
QCoro::Task<void> VoiceInputPanelModel::_startListening(bool preserveBuffer)
{
    // One start at a time: taps and restart timers can overlap, and a second session must not open
    // during the waits below.
    if (!alive() || m_isStartingListening) co_return;
    const std::weak_ptr<bool> token = m_aliveToken;
    m_isStartingListening = true;
    emitChanged();
    // Lives in the coroutine frame, so the flag is also cleared when an exception leaves the
    // function.
    const StartingGuard guard{token, &m_isStartingListening, [this] { emitChanged(); }};

    const ReadinessAnswer ready = co_await _ensureSttReady();
    if (token.expired()) co_return;
    // The state is written directly so that it and the notice are announced by one signal.
    if (ready.notice) {
        m_state = State::Idle;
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
    // Token and engine are cleared before any engine is stopped. The stopped event that follows
    // then no longer matches and cannot end the turn in _onSpeechEvent.
    m_speechEngine = nullptr;
    for (SpeechEngine *engine : engines().all())
        if (engine->isSpeaking()) engine->stop();

    // A copy taken after the readiness check, which may itself have changed the settings. Locale
    // and times then stay the same over the waits and the retry below.
    const AppSettings session = settings();
    const QString engine = ready.engine;
    if (engine == kSystem) {
        co_await scheduler().delay(350);
        if (token.expired()) co_return;
    }
    m_state = State::Listening;
    m_transcript = preserveBuffer ? m_sttSendLogic->displayText() : QString();
    m_notice.reset();
    emitChanged();

    const QString locale = sttLocale(session);
    const int listenSeconds = int(session.voiceSttListenForSeconds);
    const double pauseSeconds = double(session.voiceSttPauseForSeconds);
    // The callback outlives this coroutine, so it holds the token and engine by value and tests
    // the token before using the panel.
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
        // The system recogniser gets a second try in place, after a new initialisation and 400 ms.
        // With no other errors, failed starts raise the count to 2 and then 4; the next makes it
        // 5, which skips this try, and then 6, which gives up.
        if (engine == kSystem && m_listenFailures < kListenFailureLimit) {
            co_await recognizer().initialize(locale, kSystem);
            if (token.expired()) co_return;
            co_await scheduler().delay(400);
            if (token.expired()) co_return;
            if (m_state == State::Listening) {
                QCoro::Task<bool> again = recognizer().startListening(locale, onResult, listenSeconds, engine);
                started = co_await std::move(again);
                if (token.expired()) co_return;
            }
        }
    }
    if (started) {
        // A good start forgets earlier failures, so the limit applies to failures in a row.
        m_listenFailures = 0;
        co_return;
    }
    // Each failed start counts twice: restarts after 1 s and 2 s, then give up.
    ++m_listenFailures;
    m_recognizerListening = false;
    if (m_listenFailures < kListenFailureLimit) {
        m_state = State::Listening;
        m_notice = kRetrying;
        emitChanged();
        _scheduleListenRestart(m_listenFailures * 500);
    } else {
        m_state = State::Idle;
        m_notice = kGaveUp;
        emitChanged();
    }
}

// Restarts a session without losing words: the buffer is committed, the old session stopped, and
// after 200 ms a new one begins with the buffer preserved.
QCoro::Task<void> VoiceInputPanelModel::_safeStartListening()
{
    const std::weak_ptr<bool> token = m_aliveToken;
    try {
        // Committed before the stop, so that what this session heard is kept apart from the
        // results of the next.
        m_sttSendLogic->commitSession();
        co_await recognizer().stopListening();
        if (token.expired()) co_return;
        co_await scheduler().delay(200);
        if (token.expired()) co_return;
        co_await _startListening(true);
    } catch (...) {
        qWarning().noquote() << u"Voice: safe restart failed: "_s + voiceFailureText(std::current_exception());
        if (token.expired()) co_return;
        // A failed restart ends in Idle, from where a new start is possible, and not in a
        // Listening state without a microphone.
        m_state = State::Idle;
        m_recognizerListening = false;
        emitChanged();
    }
}

void VoiceInputPanelModel::_scheduleListenRestart(int delayMs)
{
    if (!alive() || m_listenFailures >= kListenFailureLimit) return;
    // Replaces a waiting restart. A status and an error that arrive close together thus lead to
    // one restart, at the later request's delay.
    _cancelPendingListenRestart();
    m_listenRestart = scheduler().after(delayMs, [this] {
        // The timer has fired, so its id is dropped before anything can try to cancel it.
        m_listenRestart = 0;
        // The state may have moved on during the delay; in Review or while a reply is handled the
        // microphone stays closed.
        if (alive() && (m_state == State::Listening || m_state == State::Idle)) _safeStartListening();
    });
}

void VoiceInputPanelModel::_cancelPendingListenRestart()
{
    // An id of 0 means that no restart is waiting.
    if (m_listenRestart) scheduler().cancel(m_listenRestart);
    m_listenRestart = 0;
}

void VoiceInputPanelModel::_attachSttStreams()
{
    // Called on each successful readiness check, so the flag keeps the signals from being
    // connected again at every restart.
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
    // Levels have their own signal, so a new sample does not make QML read the other properties
    // again.
    Q_EMIT levelChanged();
    // Speech keeps the dictation's silence timer from running out.
    if (level > 0.15 && m_state == State::Listening)
        m_sttSendLogic->notifySpeechActivity(double(settings().voiceSttPauseForSeconds));
}

void VoiceInputPanelModel::_onStatus(const QString &status)
{
    if (!alive()) return;
    if (status == u"listening") {
        // The recogniser really listens, so earlier failures no longer count towards the limit.
        m_listenFailures = 0;
        if (!m_recognizerListening) {
            m_recognizerListening = true;
            emitChanged();
        }
        return;
    }
    // Other status words are ignored; these two mean that the session has ended.
    if (status != u"done" && status != u"notListening") return;
    if (m_recognizerListening) {
        m_recognizerListening = false;
        emitChanged();
    }
    // In another state the end of a session is no reason to open the microphone again.
    if (m_state != State::Listening) return;
    if (m_sttSendLogic->hasBufferedSpeech()) {
        // Stores the ended session's words before the restart, so the next session adds to them.
        m_sttSendLogic->commitSession();
        m_transcript = m_sttSendLogic->displayText();
        emitChanged();
    }
    _scheduleListenRestart(300);
}

// Sorts errors three ways. Benign ones restart without being counted, a silent microphone stops at
// once with its own message, and the rest are counted and retried until the limit.
void VoiceInputPanelModel::_onError(const QString &error)
{
    if (!alive()) return;
    if (SttService::isBenignSystemSttError(error)) {
        if (m_state == State::Listening) _scheduleListenRestart(400);
        return;
    }
    qWarning().noquote() << u"Voice: STT error while in panel: "_s + error;
    // Recognised by wording, so these phrases must stay in step with the texts the recogniser
    // reports.
    if (error.contains(u"no audio is arriving"_s) || error.contains(u"Microphone is open but"_s)) {
        _cancelPendingListenRestart();
        m_state = State::Idle;
        m_recognizerListening = false;
        m_notice = error;
        emitChanged();
        return;
    }
    ++m_listenFailures;
    // The limit is tested before the state, so the notice appears even when the panel is no longer
    // listening.
    if (m_listenFailures >= kListenFailureLimit) {
        _cancelPendingListenRestart();
        m_state = State::Idle;
        m_recognizerListening = false;
        m_notice = kMicrophoneUnavailable;
        emitChanged();
        return;
    }
    if (m_state != State::Listening) return;
    m_sttSendLogic->commitSession();
    m_transcript = m_sttSendLogic->displayText();
    emitChanged();
    // The pause grows with the count: 400 ms after the first error, 1600 ms after the fourth, and
    // the fifth has already given up above.
    _scheduleListenRestart(m_listenFailures * 400);
}

void VoiceInputPanelModel::_handleSttResult(const SttRecognitionResult &result, const QString &engine,
                                            double pauseSeconds)
{
    // Results can still arrive after the phrase was sent or paused; outside Listening they are
    // dropped, so they cannot start a second turn.
    if (!alive() || m_state != State::Listening) return;
    if (engine == kWhisper) {
        // Whisper's voice detector closes each utterance: a final result is sent at once.
        if (result.isFinal) {
            const QString text = result.text.trimmed();
            // A final result without words sends nothing and leaves the panel listening.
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
    // Here a final result does not send by itself: the buffer gets the pause length and reports
    // back through the two callbacks made in the constructor.
    m_sttSendLogic->handleResult(result, pauseSeconds);
}
