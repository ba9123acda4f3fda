#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatClock.h"
#include "providers/chat/ChatSendTurn.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ConversationList;
class ModelLoadPresenter;
class OpenChat;
class ReplySession;
class SettingsProvider;
struct ResendPlan;

// Message-level changes to the open chat: editing (and sending again from an
// edited message), regenerating the last reply with its earlier versions kept
// as alternatives, switching versions, replacing, appending and deleting
// messages, and branching a chat.
class ChatEditing
{
public:
    // What editing asks of the engine: a send, opening a chat, and bringing
    // the open group's participant sessions back to their newest stored replies.
    struct Engine {
        ChatSendTurn send;
        std::function<QCoro::Task<>(QString conversationId)> selectConversation;
        std::function<QCoro::Task<>()> resyncGroupSessions;
    };
    ChatEditing(ChatClock clock, OpenChat &open, ConversationList &list, Engine engine)
        : m_clock(std::move(clock)), m_open(open), m_list(list), m_engine(std::move(engine))
    {
    }

    // Changes a message's text; a user message with resend sends the chat again from it.
    QCoro::Task<> editMessage(QString messageId, QString newText, AppSettings settings, bool resend,
                              SettingsProvider *settingsProvider, ModelLoadPresenter *context);
    // Replaces the last reply by a new one; the old one stays as a version of it.
    QCoro::Task<> regenerateLastResponse(AppSettings settings, SettingsProvider *settingsProvider,
                                         ModelLoadPresenter *context);
    // Shows another version of a reply; storage failures are reported.
    QCoro::Task<> setActiveAlternative(QString messageId, int slot);
    QCoro::Task<> updateMessageInPlace(ChatMessage message);
    QCoro::Task<> appendMessagesToCurrent(QList<ChatMessage> messages);
    QCoro::Task<> deleteSingleMessage(QString messageId);
    // Copies the chat up to the message into a new chat and opens it.
    QCoro::Task<std::optional<QString>> branchFromMessage(QString messageId);
    // The shown slot of a reply, and the versions with the chosen slot shown.
    static int shownAlternativeSlot(const ChatMessage &message);
    static std::optional<ChatMessage> withActiveAlternative(const ChatMessage &message, int slot);

    // A regeneration's or edit-with-resend's plan: applied once the send goes
    // ahead, and settled when it ends.
    QCoro::Task<> applyResendPlan(std::shared_ptr<ReplySession> reply, std::shared_ptr<ResendPlan> plan);
    QCoro::Task<> settleResendPlan(std::shared_ptr<ReplySession> reply, std::shared_ptr<ResendPlan> plan);

private:
    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
    Engine m_engine;
};
