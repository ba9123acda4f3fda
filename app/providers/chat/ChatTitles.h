#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "providers/chat/ChatClock.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatBackgroundJobs;
class ConversationList;
class OpenChat;

// Chat titles: the provisional title cut from the user's first substantial
// message, the title the chat's model suggests afterwards, and renames.
class ChatTitles
{
public:
    ChatTitles(ChatClock clock, OpenChat &open, ConversationList &list, ChatBackgroundJobs &jobs)
        : m_clock(std::move(clock)), m_open(open), m_list(list), m_jobs(jobs)
    {
    }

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

    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
    ChatBackgroundJobs &m_jobs;
};
