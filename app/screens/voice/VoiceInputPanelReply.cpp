// The voice panel after listening: the review of what was heard, the send, the
// reply it follows and reads aloud, and the taps, stops and lifecycle
// (VoiceInputPanelModel.cpp holds the inputs, the set-up and listening).
#include "screens/voice/VoiceInputPanelModel.h"

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/speech/CallService.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SpeechVoiceChoice.h"
#include "services/speech/SttService.h"
#include "services/speech/VoiceSttSendLogic.h"
#include "utils/ResponseParser.h"

#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------
// Review and sending

QCoro::Task<void> VoiceInputPanelModel::_pauseListeningForReview()
{
    if (!alive()) co_return;
    // The panel can be destroyed while this coroutine waits, so the token is copied first and
    // checked after each await, before any member is touched.
    const std::weak_ptr<bool> token = m_aliveToken;
    _cancelPendingListenRestart();
    m_sttSendLogic->cancelSilenceTimer();
    QString text;
    if (settings().voiceSttProvider == u"whisper"_s) {
        // Here the text is taken before the session is cancelled. On the other path the recogniser
        // stops first, and the send logic then commits the session and supplies the text.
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
        m_state = State::Review;
    } else {
        m_state = State::Idle;
    }
    m_recognizerListening = false;
    emitChanged();
}

void VoiceInputPanelModel::_discardReview()
{
    _cancelPendingListenRestart();
    m_sttSendLogic->reset();
    m_state = State::Idle;
    m_transcript.clear();
    m_recognizerListening = false;
    emitChanged();
}

// Starts a turn: what the last one left behind is cleared before the text goes out, then the reply
// is followed by polling. Text that is empty after trimming ends in Idle before any turn flag is
// set.
void VoiceInputPanelModel::_sendTranscribedMessage(std::optional<QString> given)
{
    if (m_isSending || !alive()) return;
    // A local copy is needed because m_transcript is cleared below, before the send.
    const QString text = given.value_or(m_transcript).trimmed();
    if (text.isEmpty()) {
        setState(State::Idle);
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
    m_state = State::Thinking;
    m_recognizerListening = false;
    emitChanged();
    // Not waited for: the session ends while the turn goes out.
    recognizer().cancelListening();
    m_lastRawReply.clear();
    // Counted before the send, so the reply search cannot reach into older turns. With 6 messages
    // in the list the index is 6, and only entries from 6 on belong to this turn.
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

// One timer serves both kinds of reply and fires once. A tick that wants another must arm it
// again, and a tick that returns without doing so ends the polling. Arming replaces a poll that is
// still pending.
void VoiceInputPanelModel::_armReplyPoll(bool group)
{
    m_groupPoll = group;
    if (m_replyPoll) scheduler().cancel(m_replyPoll);
    m_replyPoll = scheduler().after(kReplyPollMs, [this] {
        // Cleared before the tick runs, so that a zero m_replyPoll tells the other methods that no
        // poll is pending.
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
    // Zero makes the first feed begin at the start of the new reply.
    m_charsFed = 0;
    _armReplyPoll(false);
}

// One look at the growing reply. The newest assistant text updates the panel first. An initialised
// streaming engine then gets the added part at once, while in other cases the whole text goes to
// _readResponse when the chat is no longer busy.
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
    // The raw text is compared, not just the spoken text, because a reply can grow by content that
    // is not read aloud and the panel must still leave Thinking. While no reply exists, raw equals
    // the cleared m_lastRawReply and nothing changes.
    if (raw != m_lastRawReply) {
        m_lastRawReply = raw;
        if (text != m_responseText) {
            m_responseText = text;
            _scrollTranscriptToEnd();
        }
        if (m_state != State::Speaking) m_state = State::Responding;
        emitChanged();
    }

    const QString engineId = settings().voiceTtsProvider;
    SpeechEngine *engine = TtsEngine::usesSentenceStreaming(engineId) ? engines().engine(engineId) : nullptr;
    // An engine that is not yet initialised is not started here; _readResponse initialises it once
    // the turn has ended.
    if (engine && engine->isInitialized()) {
        if (text.size() > m_charsFed && !m_streamingStarted) {
            if (SpeechEngine *native = engines().native(); native && native->isSpeaking()) native->stop();
            const SpeechVoiceChoice choice =
                SpeechVoiceChoice::forMessage(engineId, m_chat->conversation(), reply ? &*reply : nullptr, settings());
            engine->applyVoice(choice.voice);
            _wireEngine(engine);
            const UtteranceToken token = engine->startStreaming();
            // A zero token means the stream did not start. m_streamingStarted then stays false, so
            // the next tick tries again, and once the chat is no longer busy the whole text goes
            // to _readResponse instead.
            if (token) {
                m_speechEngine = engine;
                m_speechToken = token;
                m_speechFallbackText.clear();
                m_streamingStarted = true;
                setState(State::Speaking);
            }
        }
        // Only what was added since the last tick; a text that shrank feeds nothing.
        if (m_streamingStarted && m_speechToken && text.size() > m_charsFed) {
            // With 40 characters fed and a text of 65, mid(40) hands over the last 25 and the mark
            // moves to 65. This relies on the part already fed staying the same between ticks.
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
            // No new poll is armed, and m_awaitingReply stays set while the rest is heard.
            return;
        }
        if (raw.isEmpty()) {
            m_awaitingReply = false;
            setState(State::Idle);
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
        setState(State::Idle);
        return;
    }
    _readResponse(text, reply);
}

// Speaks a whole text with the chosen engine, or with the system voice if that engine cannot take
// it. Both arguments are passed by value because callers do not wait, and their locals may be gone
// while the engine initialises.
QCoro::Task<void> VoiceInputPanelModel::_readResponse(QString text, std::optional<ChatMessage> message)
{
    if (!alive()) co_return;
    const std::weak_ptr<bool> token = m_aliveToken;
    if (text.trimmed().isEmpty()) {
        m_awaitingReply = false;
        setState(State::Idle);
        co_return;
    }
    // Set before the await below, so that a state other than Speaking afterwards shows that the
    // reading was stopped meanwhile.
    setState(State::Speaking);
    if (SpeechEngine *native = engines().native(); native && native->isSpeaking()) {
        // The token goes before stop(), so that an outcome reported during the stop finds no live
        // token.
        if (m_speechEngine == native) m_speechToken = 0;
        native->stop();
    }
    // The message only serves the choice of voice. Without one, the newest assistant message of
    // this turn is used.
    if (!message && m_chat) {
        const QList<ChatMessage> &messages = m_chat->messages();
        for (int i = int(messages.size()) - 1; i >= m_replyStartIndex && i >= 0; --i)
            if (messages.at(i).role == u"assistant") {
                message = messages.at(i);
                break;
            }
    }
    // A copy, so that the engine id and the voice choice stay consistent even if the settings
    // change during the await.
    const AppSettings s = settings();
    const QString engineId = s.voiceTtsProvider;
    // The engine may be destroyed while it initialises; the guarded pointer then turns null, which
    // the check after the await catches.
    QPointer<SpeechEngine> engine = TtsEngine::usesSentenceStreaming(engineId) ? engines().engine(engineId) : nullptr;
    if (engine) {
        const SpeechVoiceChoice choice = SpeechVoiceChoice::forMessage(
            engineId, m_chat ? m_chat->conversation() : nullptr, message ? &*message : nullptr, s);
        if (!engine->isInitialized()) {
            co_await engine->initialize(choice.setup);
            if (token.expired()) co_return;
        }
        if (engine && engine->isInitialized() && m_state == State::Speaking) {
            engine->applyVoice(choice.voice);
            _wireEngine(engine);
            const UtteranceToken spoken = engine->speak(text);
            // A zero token means the engine did not take the text, and control falls through to
            // the system voice.
            if (spoken) {
                m_speechEngine = engine.data();
                m_speechToken = spoken;
                m_speechFallbackText = text;
                co_return;
            }
        }
        // The reading was stopped during the set-up, so the system voice must not start either.
        if (m_state != State::Speaking) co_return;
    }
    // The system voice speaks what the chosen engine cannot.
    _speakWithSystemVoice(text);
}

// The last resort for a text. If there is no system voice, or it returns a zero token, the
// utterance counts as complete at once, so the panel does not stay in Speaking with nothing to
// hear.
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
    if (m_state == State::Speaking) _onTtsComplete();
}

// Only the stability records start afresh. The ids already spoken are kept, so following a group
// turn again does not repeat replies that were heard.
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
    // Walks forward, unlike the search for a single reply, because group replies are spoken in the
    // order they were written. User messages in between are passed over and do not end the walk.
    for (int i = qMax(0, m_replyStartIndex); i < messages.size(); ++i) {
        const ChatMessage &m = messages.at(i);
        if (m.role == u"assistant" && !isToolTrace(m.content)) out.append(m);
    }
    return out;
}

// Shows the newest group reply while speaking the replies one at a time from the oldest. A reply
// is spoken once its text has settled, and the poll goes on until the chat is no longer busy and
// every reply is marked as spoken.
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
        if (m_state != State::Speaking && m_state != State::Responding) {
            m_state = State::Responding;
            dirty = true;
        }
        if (dirty) emitChanged();
    }
    // While a reply is being read, a tick only refreshes the text shown.
    // _finishGroupUtteranceAndContinue picks the next reply.
    if (m_speakingGroupMessageId) {
        _armReplyPoll(true);
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        const ChatMessage &m = list.at(i);
        if (m_spokenGroupMessageIds.contains(m.id)) continue;
        const QString text = speechTextOf(m.content);
        const auto seen = m_groupLastText.constFind(m.id);
        // Counts the ticks in a row with unchanged text. The first sight of a text stores 0, the
        // second gives 1 and the third gives 2, which is enough to settle; any change goes back to
        // 0.
        if (seen != m_groupLastText.constEnd() && *seen == text) {
            m_groupStableCount[m.id] += 1;
        } else {
            m_groupLastText.insert(m.id, text);
            m_groupStableCount.insert(m.id, 0);
        }
        // The last reply must also wait until the chat is no longer busy. With three replies and a
        // busy chat, the first two can settle but the third cannot.
        const bool settled = (i + 1 < list.size() || !busy) && m_groupStableCount.value(m.id) >= 2;
        if (settled && text.isEmpty()) {
            // Nothing to say in this reply (only code): the next one is spoken.
            m_spokenGroupMessageIds.insert(m.id);
            continue;
        }
        if (settled) {
            // Both the id and the poll are set before _readResponse, because that call can run
            // straight through to _onTtsComplete when nothing can speak. The completion then finds
            // the id to mark as spoken and the poll to cancel.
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
    // The chat has finished, but a reply still needs more ticks with unchanged text before it
    // settles.
    if (!allSpoken) {
        _armReplyPoll(true);
        return;
    }
    _cancelReplyPoll();
    // With replies heard, the normal completion runs and may start listening again. With none, the
    // panel goes to Idle and does not resume listening.
    if (!list.isEmpty()) {
        _onTtsComplete();
    } else {
        m_awaitingReply = false;
        setState(State::Idle);
    }
}

// Finds the next reply to speak right after another has ended. No stability count is used: a reply
// followed by another one, or any reply once the chat is no longer busy, is taken as finished.
// Replies with nothing to say are marked as spoken on the way.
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

// Returns true when the group turn goes on, with another reply being spoken or awaited, and false
// when _onTtsComplete should close the turn. Single chats get false at once.
bool VoiceInputPanelModel::_finishGroupUtteranceAndContinue()
{
    if (!m_chat || !m_chat->isGroupChat()) return false;
    if (m_speakingGroupMessageId) {
        // Marked before the search below, which would otherwise have to deal with the reply just
        // heard again.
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
    // A poll that is already pending is left alone, since starting over would clear the stability
    // counts gathered so far.
    if (!m_replyPoll) _monitorGroupResponse();
    // Nothing is spoken while the next reply is awaited.
    setState(State::Responding);
    return true;
}

// Ends an utterance. A group turn may continue with its next reply; otherwise the turn is closed
// and, in continuous or call mode, listening starts again. Call mode takes precedence when both
// are on.
void VoiceInputPanelModel::_onTtsComplete()
{
    if (!alive()) return;
    if (_finishGroupUtteranceAndContinue()) return;
    _cancelReplyPoll();
    m_awaitingReply = false;
    m_speakingGroupMessageId.reset();
    setState(State::Idle);
    const AppSettings &s = settings();
    if (!s.voiceContinuousConversation && !s.voiceCallMode) return;
    if (m_resumeListening) scheduler().cancel(m_resumeListening);
    m_resumeListening = 0;
    if (s.voiceCallMode) {
        // In a call the audio gets ready to record instead of a pause.
        [](QPointer<VoiceInputPanelModel> self) -> QCoro::Task<void> {
            // The panel pointer is a parameter and not a capture, because the lambda object is
            // gone once this await suspends, while parameters live on in the coroutine frame.
            const bool ready = co_await CallService::instance().activateAudioSessionForRecording();
            if (!self || !ready || !self->alive()) co_return;
            // The user may have begun something else during the wait, and listening must not cut
            // into it.
            if (self->m_state == State::Idle || self->m_state == State::Speaking) self->_startListening(false);
        }(this);
        return;
    }
    m_resumeListening = scheduler().after(kResumeAfterSpeechMs, [this] {
        m_resumeListening = 0;
        if (alive() && (m_state == State::Idle || m_state == State::Speaking)) _startListening(false);
    });
}

void VoiceInputPanelModel::_onChatProviderChanged()
{
    if (!alive() || !m_chat) return;
    // After a tap has ended the speech of a turn the chat is still busy with, changes are ignored
    // until the chat is free. Otherwise the rest of that turn would be taken for a new group reply
    // and followed again.
    if (m_turnDismissed) {
        if (!chatBusy()) m_turnDismissed = false;
        return;
    }
    if (!m_chat->isGroupChat() || m_awaitingReply || m_isSending || m_replyPoll || m_speakingGroupMessageId ||
        !chatBusy() || processing() || m_state == State::Speaking)
        return;
    // A group reply the panel did not ask for (an autonomous turn): followed and spoken too.
    m_awaitingReply = true;
    m_spokenGroupMessageIds.clear();
    m_speakingGroupMessageId.reset();
    m_replyStartIndex = int(m_chat->messages().size());
    _cancelPendingListenRestart();
    recognizer().cancelListening();
    m_state = State::Thinking;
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
    if (m_state != State::Idle) _stopEverything();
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

// Passes no text, so the reviewed m_transcript is what goes out.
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
    case State::Idle:
        _startListening(false);
        break;
    case State::Listening:
        _pauseListeningForReview();
        break;
    case State::Review:
        _startListening(true);
        break;
    case State::Thinking:
    case State::Responding:
        _stopEverything();
        break;
    case State::Speaking:
        // Milder than the stop in Thinking or Responding: the speech ends, but the chat may finish
        // its reply and the text stays on the panel.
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
    // Reaches all engines, whereas _teardown stops just the one the panel is using.
    engines().stopAll();
}

void VoiceInputPanelModel::_endTurnWhileSpeaking()
{
    // The turn is over for the panel: no more polling, no more group replies.
    _cancelReplyPoll();
    m_awaitingReply = false;
    m_speakingGroupMessageId.reset();
    m_spokenGroupMessageIds.clear();
    // Makes _onChatProviderChanged leave the remainder of this turn alone.
    if (chatBusy()) m_turnDismissed = true;
    setState(State::Idle);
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
    m_state = State::Idle;
    m_transcript.clear();
    m_responseText.clear();
    emitChanged();
}

// Repairs the state after a return to the foreground. If the panel still shows a turn although the
// chat is idle and no engine speaks, it listens again or goes to Idle. If it was listening, the
// session is started anew after a delay.
void VoiceInputPanelModel::applicationResumed()
{
    if (!alive() || !m_setUpDone) return;
    if (!chatBusy() && (m_state == State::Speaking || processing())) {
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
            setState(State::Idle);
        }
        return;
    }
    if (m_state == State::Listening) {
        if (m_resumeListening) scheduler().cancel(m_resumeListening);
        m_resumeListening = scheduler().after(kResumeAfterForegroundMs, [this] {
            m_resumeListening = 0;
            // The state is checked again because the user may have stopped listening during the
            // delay.
            if (alive() && m_state == State::Listening) _safeStartListening();
        });
    }
}

// Runs once. Connections and timers go first, so that the stops further down cannot call back into
// a panel that is closing.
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
    // Without a completed set-up, the recogniser, the chat flag and the call are left as they are.
    if (!m_setUpDone) return;
    // Speech this panel started ends with it; nobody else's is touched.
    if (m_speechEngine && m_speechToken) m_speechEngine->stop();
    m_speechToken = 0;
    m_speechEngine = nullptr;
    if (m_recognizer) m_recognizer->stopListening();
    if (m_chat) m_chat->setVoiceConversationActive(false);
    if (m_settings && m_settings->settings().voiceCallMode) m_settings->updateVoiceCallMode();
    CallService::instance().endCall();
}
