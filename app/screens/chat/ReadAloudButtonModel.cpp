/*
 * Turns a tap into speech for one chat reply, or into silence when speech is already being
 * prepared or played. A starting tap looks up the message, resolves its voice, and tries a
 * sentence-streaming engine first where the settings name one; the system voice is the fallback.
 * Engine signals then drive the state through Preparing, Speaking and Idle, but count just when
 * they carry the token held in m_token. Because engine preparation is awaited, each tap also bumps
 * m_generation, and code resuming after a wait compares it with the value it captured before
 * touching state.
 */
#include "ReadAloudButtonModel.h"

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/speech/KokoroSpeakerResolver.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SpeechVoiceChoice.h"
#include "utils/ResponseParser.h"

#include <algorithm>

using namespace Qt::StringLiterals;

ReadAloudButtonModel::ReadAloudButtonModel(QObject *parent) : ReadAloudButtonModel(SpeechEngines::instance(), parent) {}

ReadAloudButtonModel::ReadAloudButtonModel(SpeechEngines &engines, QObject *parent)
    : QObject(parent), m_engines(engines)
{
}

ChatProvider *ReadAloudButtonModel::chatProvider() const
{
    return m_chat;
}

SettingsProvider *ReadAloudButtonModel::settingsProvider() const
{
    return m_settings;
}

void ReadAloudButtonModel::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    m_chat = provider;
    Q_EMIT inputsChanged();
}

void ReadAloudButtonModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    m_settings = provider;
    Q_EMIT inputsChanged();
}

// The order matters: parsing first separates the answer from the rest of the reply, then the
// cleaning works on the answer alone. The trim lets a reply of mere whitespace come out empty,
// which startSpeaking treats as nothing to say.
QString ReadAloudButtonModel::spokenText(const QString &content)
{
    return ResponseParser::cleanForTts(ResponseParser::parse(content).answer).trimmed();
}

void ReadAloudButtonModel::toggle()
{
    // The task runs on by itself; everything after its first wait checks m_generation.
    toggleAsync();
}

QCoro::Task<void> ReadAloudButtonModel::toggleAsync()
{
    // Bumped before the state check, so a stopping tap invalidates a preparation too. Example: the
    // first tap makes it 1 and waits for the engine, a second tap makes it 2 and stops; when the
    // wait ends, 1 != 2 and the first task gives up.
    ++m_generation;
    if (m_state != State::Idle) {
        // Cleared before stopAll, so a stop signal that arrives during that call no longer matches
        // and is ignored; this method sets Idle itself.
        m_token = 0;
        m_engine = nullptr;
        m_engines.stopAll();
        setState(State::Idle);
        co_return;
    }
    co_await startSpeaking();
}

QCoro::Task<void> ReadAloudButtonModel::startSpeaking()
{
    // The button can be destroyed while the task is suspended, so self must be tested before
    // members are read after a wait.
    QPointer<ReadAloudButtonModel> self(this);
    const quint64 generation = m_generation;
    if (!m_chat || !m_settings || m_messageId.isEmpty()) co_return;
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    const auto it =
        std::find_if(messages.begin(), messages.end(), [&](const ChatMessage &m) { return m.id == m_messageId; });
    if (it == messages.end()) co_return;
    // A copy, because the chat's list may change during the wait below while the streaming task
    // still points at this message.
    const ChatMessage message = *it;
    const AppSettings settings = m_settings->settings();
    const QString engineId = settings.voiceTtsProvider;
    const ChatConversation *conversation = m_chat->currentConversation() ? &*m_chat->currentConversation() : nullptr;
    const KokoroVoiceSettings voice = KokoroSpeakerResolver::resolveVoiceForMessage(conversation, message, settings);
    setState(State::Preparing);
    const QString text = spokenText(message.content);
    // Nothing speakable remains, for instance when the reply has no answer text, so the state
    // returns to Idle without an error message.
    if (text.isEmpty()) {
        setState(State::Idle);
        co_return;
    }
    // Falls through to the system voice in two cases: the chosen engine does not stream sentences,
    // or it does but could not start.
    if (TtsEngine::usesSentenceStreaming(engineId)) {
        const bool streaming =
            co_await startStreamingEngine(engineId, text, &message, settings, voice.speakerId, voice.speed);
        if (!self || generation != m_generation) co_return;
        if (streaming) co_return;
    }
    speakWithSystemVoice(text, settings);
}

// Returns false just when the caller should fall back to the system voice. The message pointer and
// the settings reference stay valid across the wait because they belong to startSpeaking's frame,
// which is suspended until this task ends.
QCoro::Task<bool> ReadAloudButtonModel::startStreamingEngine(QString engineId, QString text, const ChatMessage *message,
                                                             const AppSettings &settings, int speakerId, double speed)
{
    QPointer<ReadAloudButtonModel> self(this);
    const quint64 generation = m_generation;
    QPointer<SpeechEngine> engine = m_engines.engine(engineId);
    if (!engine) co_return false;
    const ChatConversation *conversation =
        m_chat && m_chat->currentConversation() ? &*m_chat->currentConversation() : nullptr;
    const SpeechVoiceChoice choice = SpeechVoiceChoice::forMessage(engineId, conversation, message, settings);
    const bool ready = co_await engine->initialize(choice.setup);
    // True here does not mean that speech began; it keeps the caller from starting the fallback
    // voice after a later tap or a destroyed object.
    if (!self || generation != m_generation || !engine) co_return true; // overtaken: nothing more to do
    if (!ready) co_return false;
    SpeechVoiceSetup voice = choice.voice;
    // The speaker and speed resolved by startSpeaking replace those in the choice, and must be set
    // before applyVoice hands the voice over.
    voice.speakerId = speakerId;
    voice.speed = speed;
    engine->applyVoice(voice);
    const UtteranceToken token = engine->startStreaming();
    if (!token) co_return false;
    // Connected before text is fed, so signals raised while feeding already find their token.
    follow(engine, token);
    engine->feedText(token, text);
    engine->finishStreaming(token);
    co_return true;
}

void ReadAloudButtonModel::speakWithSystemVoice(const QString &text, const AppSettings &settings)
{
    SpeechEngine *native = m_engines.native();
    if (!native) {
        setState(State::Idle);
        return;
    }
    // Set directly, since the system voice has no separate preparation step here; a zero token
    // below takes it back to Idle.
    setState(State::Speaking);
    native->applyVoice(SpeechVoiceChoice::systemVoice(settings));
    const UtteranceToken token = native->speak(text);
    if (!token) {
        setState(State::Idle);
        Q_EMIT speechFailed(QStringLiteral("The system voice could not speak."));
        return;
    }
    follow(native, token);
}

void ReadAloudButtonModel::follow(SpeechEngine *engine, UtteranceToken token)
{
    // Connections are made when the followed engine changes; for the same engine a new token is
    // enough. Leaving an engine drops its connections to this object.
    if (m_engine != engine) {
        if (m_engine) disconnect(m_engine, nullptr, this, nullptr);
        m_engine = engine;
        connect(engine, &SpeechEngine::playbackStarted, this, &ReadAloudButtonModel::onEngineStarted);
        connect(engine, &SpeechEngine::completed, this, &ReadAloudButtonModel::onEngineEnded);
        connect(engine, &SpeechEngine::stopped, this, &ReadAloudButtonModel::onEngineEnded);
        connect(engine, &SpeechEngine::failed, this, &ReadAloudButtonModel::onEngineFailed);
    }
    m_token = token;
}

void ReadAloudButtonModel::onEngineStarted(UtteranceToken token)
{
    // The Preparing check keeps a late or repeated start signal from reviving a button that is
    // already Idle.
    if (token && token == m_token && m_state == State::Preparing) setState(State::Speaking);
}

void ReadAloudButtonModel::onEngineEnded(UtteranceToken token)
{
    // Zero stands for no speech, so it must not match the zero that m_token holds while idle.
    if (!token || token != m_token) return;
    m_token = 0;
    setState(State::Idle);
}

void ReadAloudButtonModel::onEngineFailed(UtteranceToken token, const QString &message)
{
    if (!token || token != m_token) return;
    // Resets token and state first, so a listener to speechFailed already sees Idle.
    onEngineEnded(token);
    // Said, rather than a stop icon that flickers back to the speaker.
    Q_EMIT speechFailed(message.trimmed().isEmpty() ? QStringLiteral("The system voice could not speak.") : message);
}

void ReadAloudButtonModel::setState(State state)
{
    if (m_state == state) return;
    m_state = state;
    Q_EMIT stateChanged();
}
