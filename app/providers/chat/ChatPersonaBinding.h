#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatClock.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class ConversationList;
class OpenChat;

// The persona a chat is bound to and what comes with it: the greeting an empty
// chat shows (stored once the user writes), the binding of the persona a chat's
// first turn ran with, and the persona's reply analytics.
class ChatPersonaBinding
{
public:
    ChatPersonaBinding(ChatClock clock, OpenChat &open, ConversationList &list)
        : m_clock(std::move(clock)), m_open(open), m_list(list)
    {
    }

    // The persona's greeting for the open chat while it has no messages (not stored).
    std::optional<ChatMessage> greetingPreview(const AppSettings &settings) const;
    // Stores the shown greeting as the chat's first reply, just before the user's first turn.
    QCoro::Task<> materializeGreetingIfNeeded(AppSettings settings);
    // A chat with no persona or prompt of its own keeps the persona its turn
    // runs with (the chat of that id, also when the user opened another meanwhile).
    QCoro::Task<> ensureConversationPersonaBound(QString conversationId, AppSettings effectiveSettings);
    // An empty draft reused for a new chat takes the persona asked for.
    QCoro::Task<> bindDraftPersonaIfNeeded(ChatConversation conversation, std::optional<QString> personaId);
    // Counts a reply for its persona (the default persona is not counted).
    QCoro::Task<> recordPersonaAnalytics(QString replyText, AppSettings settings,
                                         std::optional<double> tokensPerSecond);

private:
    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
};
