#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatClock.h"
#include "providers/chat/ChatSendTurn.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatEditing;
class ConversationList;
class ModelLoadPresenter;
class OpenChat;
class ReplySession;
class SettingsProvider;

// The user turns of a chat that ended with an error and no reply: their record
// in the chat's settings (rules in FailedMessages), the retry of one, and the
// history a send carries while earlier turns went undelivered.
class ChatFailedTurns
{
public:
    ChatFailedTurns(ChatClock clock, OpenChat &open, ConversationList &list, ChatEditing &editing, ChatSendTurn send)
        : m_clock(std::move(clock)), m_open(open), m_list(list), m_editing(editing), m_send(std::move(send))
    {
    }

    // The open chat's failed user messages, in the order they failed.
    QStringList failedMessageIds() const;
    // Retries a failed user message of the open chat: replayed in place when
    // nothing followed it, else deleted and sent again at the bottom. Ignored
    // while a reply is sent or a compaction runs, and for ids not in the chat.
    QCoro::Task<> retryFailedMessage(QString messageId, AppSettings settings, SettingsProvider *settingsProvider,
                                     ModelLoadPresenter *context);

    // After a send: the turn is marked failed, or it and the turns its reply
    // delivered are cleared. Without the reply's own outcome the open chat's error line tells.
    QCoro::Task<> recordSendOutcome(std::optional<QString> conversationId, std::optional<QString> messageId,
                                    std::optional<bool> replyFailed = std::nullopt);
    // Before a replay: the messages after the turn go, and the server session
    // resumes at the newest reply kept (in the reply's chat, open or not).
    QCoro::Task<> prepareReplayTurn(ChatMessage message, std::shared_ptr<ReplySession> reply);
    // Undelivered turns before this one make the send carry the whole history
    // instead of resuming the server session of the reply's chat.
    QCoro::Task<> includeUndeliveredTurnsInContext(QString messageId, std::shared_ptr<ReplySession> reply);

private:
    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
    ChatEditing &m_editing;
    ChatSendTurn m_send;
};
