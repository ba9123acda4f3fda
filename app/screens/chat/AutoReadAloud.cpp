/*
 * Turns a chat reply into speech without a tap, driven by repeated calls to step with the chat's
 * busy state now and at the previous pass. The start of a busy period fixes which replies are new,
 * the passes during it feed a sentence engine, and its end either closes that stream or reads the
 * whole finished reply. Idle passes store the message count and last reply that the next busy
 * period is compared with. Engine setup runs in coroutines, so those hold guarded pointers and
 * look at them again after each wait.
 */
#include "AutoReadAloud.h"

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "screens/chat/ReadAloudButtonModel.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SpeechVoiceChoice.h"

using namespace Qt::StringLiterals;

AutoReadAloud::AutoReadAloud(QObject *parent) : AutoReadAloud(SpeechEngines::instance(), parent) {}

// The engines are kept by reference and must outlive this object.
AutoReadAloud::AutoReadAloud(SpeechEngines &engines, QObject *parent) : QObject(parent), m_engines(engines) {}

// Searches backwards from the newest message and stops at m_startIndex, so older replies are not
// found. With 4 messages at the last idle pass and a send that adds two rows, it looks at indexes
// 5 and 4. The result is -1 when no assistant row is there yet.
int AutoReadAloud::replyIndex(const ChatProvider &chat) const
{
    const QList<ChatMessage> &messages = chat.currentMessages();
    for (int i = int(messages.size()) - 1; i >= m_startIndex && i >= 0; --i)
        if (messages.at(i).role == u"assistant"_s) return i;
    return -1;
}

void AutoReadAloud::step(ChatProvider &chat, const AppSettings &settings, bool busy, bool wasBusy, bool voiceMode)
{
    if (busy && !wasBusy) {
        // A new busy period: replies at or after the message count of the last
        // idle pass belong to it (a send adds its rows before the first busy
        // pass), and so does a reply whose text it changed (regenerated).
        m_startIndex = m_idleCount;
        m_sawSending = false;
        m_conversationId = chat.currentConversationId();
    }
    // Busy also covers loading, so one pass that sees sending marks the whole period. Without this
    // mark, opening a chat would count as a reply that just ended.
    if (busy && chat.isSendingMessage()) m_sawSending = true;
    // The id was taken when the busy period began; after a switch to another chat nothing more is
    // fed or read.
    const bool sameChat = chat.currentConversationId() == m_conversationId;
    const bool enabled = settings.voiceAutoRead && !voiceMode;
    const QString engineId = settings.voiceTtsProvider;

    if (enabled && busy && m_sawSending && sameChat && TtsEngine::usesSentenceStreaming(engineId))
        feedStreamingEngine(chat, settings, engineId);

    if (wasBusy && !busy) {
        // An open stream is closed even if the setting or the chat changed meanwhile, because the
        // engine still holds its token. The finished reply is then not spoken a second time.
        if (m_active) {
            if (m_engine) m_engine->finishStreaming(m_token);
            m_active = false;
            m_fedLength = 0;
        } else if (enabled && m_sawSending && sameChat) {
            speakFinishedReply(chat, settings);
        }
        m_sawSending = false;
    }
    // This must come after the end-of-busy branch: speakFinishedReply compares the reply with the
    // snapshot from before the send, which is overwritten here.
    if (!busy) {
        const QList<ChatMessage> &messages = chat.currentMessages();
        m_idleCount = int(messages.size());
        m_idleLastReply =
            !messages.isEmpty() && messages.last().role == u"assistant"_s ? messages.last().content : QString();
    }
}

// Runs on each busy pass that qualifies. Until the engine is ready it just starts the setup and
// returns; no text is lost, because the first feed after that begins at position 0.
void AutoReadAloud::feedStreamingEngine(ChatProvider &chat, const AppSettings &settings, const QString &engineId)
{
    SpeechEngine *engine = m_engines.engine(engineId);
    if (!engine) return;
    const int index = replyIndex(chat);
    const ChatMessage *reply = index >= 0 ? &chat.currentMessages().at(index) : nullptr;
    const ChatConversation *conversation = chat.currentConversation() ? &*chat.currentConversation() : nullptr;
    if (!engine->isInitialized()) {
        // Passes keep coming while the setup is awaited, and m_initializing stops each of them
        // from starting another one.
        if (!m_active && !m_initializing)
            initializeEngine(engine, SpeechVoiceChoice::forMessage(engineId, conversation, reply, settings).setup);
        return;
    }
    const QString text = reply ? ReadAloudButtonModel::spokenText(reply->content) : QString();
    if (!m_active && !text.isEmpty()) {
        engine->applyVoice(SpeechVoiceChoice::forMessage(engineId, conversation, reply, settings).voice);
        const UtteranceToken token = engine->startStreaming();
        // A zero token means that no stream was opened; m_active stays false, so the next pass
        // tries again.
        if (!token) return;
        m_engine = engine;
        m_token = token;
        m_active = true;
        m_fedLength = 0;
    }
    // Just the new tail is sent: with 12 characters fed and 30 now present, mid(12) gives the
    // other 18. The engine check keeps the token away from a different engine when the provider
    // setting changes during a reply.
    if (m_active && m_engine == engine && text.size() > m_fedLength) {
        engine->feedText(m_token, text.mid(m_fedLength));
        m_fedLength = int(text.size());
    }
}

QCoro::Task<void> AutoReadAloud::initializeEngine(QPointer<SpeechEngine> engine, SpeechEngineSetup setup)
{
    // The coroutine can resume after this object is gone, so the member is written only while the
    // guarded pointer is still set.
    QPointer<AutoReadAloud> self(this);
    m_initializing = true;
    if (engine) co_await engine->initialize(std::move(setup));
    if (self) m_initializing = false;
}

// Covers engines without sentence streaming, and sentence engines for which no stream was opened
// during the reply, such as one still being set up or a regenerated reply.
void AutoReadAloud::speakFinishedReply(ChatProvider &chat, const AppSettings &settings)
{
    const QList<ChatMessage> &messages = chat.currentMessages();
    if (messages.isEmpty() || messages.last().role != u"assistant"_s) return;
    // If 4 messages were there when idle, a regenerated last reply sits at index 3, below the
    // start index 4, and is read only if its text changed.
    const ChatMessage &reply = messages.last();
    // Only the reply this send produced (new, or regenerated), never an older one.
    if (int(messages.size()) - 1 < m_startIndex && reply.content == m_idleLastReply) return;
    const QString text = ReadAloudButtonModel::spokenText(reply.content);
    if (text.isEmpty()) return;
    const QString engineId = settings.voiceTtsProvider;
    const ChatConversation *conversation = chat.currentConversation() ? &*chat.currentConversation() : nullptr;
    const SpeechVoiceChoice choice = SpeechVoiceChoice::forMessage(engineId, conversation, &reply, settings);
    SpeechEngine *engine = TtsEngine::usesSentenceStreaming(engineId) ? m_engines.engine(engineId) : nullptr;
    if (engine) {
        speakWithEngine(engine, choice.setup, choice.voice, text, SpeechVoiceChoice::systemVoice(settings));
        return;
    }
    speakWithSystemVoice(text, SpeechVoiceChoice::systemVoice(settings));
}

// The arguments are taken by value because they must survive the wait. The engine must not be null
// on entry. A failed setup, an engine destroyed meanwhile or a refused speak all end in the system
// voice.
QCoro::Task<void> AutoReadAloud::speakWithEngine(QPointer<SpeechEngine> engine, SpeechEngineSetup setup,
                                                 SpeechVoiceSetup voice, QString text, SpeechVoiceSetup systemVoice)
{
    QPointer<AutoReadAloud> self(this);
    const bool ready = co_await engine->initialize(std::move(setup));
    if (!self) co_return;
    if (ready && engine) {
        engine->applyVoice(voice);
        if (engine->speak(text)) co_return;
    }
    speakWithSystemVoice(text, systemVoice);
}

void AutoReadAloud::speakWithSystemVoice(const QString &text, const SpeechVoiceSetup &voice)
{
    SpeechEngine *native = m_engines.native();
    if (!native) return;
    native->applyVoice(voice);
    native->speak(text);
}
