#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatProvider;
class OpenChat;

// Chat titles: the provisional title cut from the user's first substantial
// message, the title the chat's model suggests afterwards, and renames.
class ChatTitles
{
public:
    ChatTitles(ChatProvider &chat, OpenChat &open) : m_chat(chat), m_open(open) {}

    // Stores a title (its display label); a rename passes no source ("user").
    QCoro::Task<> updateConversationTitle(QString conversationId, QString text,
                                          std::optional<QString> titleSource = std::nullopt);
    // After a stored reply: the provisional title now, the model's title later.
    QCoro::Task<> autoTitleIfNeeded(QString conversationId, AppSettings settings, QString userText);
    static std::optional<QString> titleCandidateFromReasoning(const QString &reasoning);

private:
    std::optional<ChatConversation> titleTarget(const QString &conversationId) const;
    QCoro::Task<> generateAiChatTitle(QString conversationId, QString fallbackTitle, AppSettings settings,
                                      QString seed);

    ChatProvider &m_chat;
    OpenChat &m_open;
};
