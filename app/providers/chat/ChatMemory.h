#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/GroupChatParticipant.h"
#include "providers/chat/ChatClock.h"
#include "services/memory/MemoryService.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatBackgroundJobs;
class ChatEffectiveSettings;
class OllamaService;
class OpenChat;

// What the chats do with memory: whether memory applies to the open chat and
// for which persona, the memory block a request carries
// (ChatMemoryContext.cpp), the memory tools' changes listed under their reply
// and undone (ChatMemoryTools.cpp), and learning after a turn
// (ChatMemoryExtraction.cpp).
class ChatMemory
{
public:
    // The open group chat's participants (may throw).
    struct Group {
        std::function<QList<GroupChatParticipant>()> participants;
    };
    ChatMemory(ChatClock clock, OpenChat &open, const ChatEffectiveSettings &effective, ChatBackgroundJobs &jobs,
               std::function<OllamaService &()> ollama, Group group)
        : m_clock(std::move(clock)), m_open(open), m_effective(effective), m_jobs(jobs), m_ollama(std::move(ollama)),
          m_group(std::move(group))
    {
    }

    // ---- The memory block of a request ----
    // For the open chat, or for the given one.
    bool chatMemoryEnabled() const;
    static bool chatMemoryEnabled(const std::optional<ChatConversation> &conversation);
    // The persona is the settings' selected one unless personaId is given.
    std::optional<SystemPrompt> memoryPersona(const AppSettings &settings,
                                              const std::optional<QString> &personaId = std::nullopt) const;
    bool personaAllowsMemoryShare(const AppSettings &settings,
                                  const std::optional<QString> &personaId = std::nullopt) const;
    std::optional<QStringList> memoryCategoriesForPersona(const AppSettings &settings,
                                                          const std::optional<QString> &personaId) const;
    MemoryScope memoryWriteScopeFor(const AppSettings &settings) const;
    // None when memory does not apply to the chat (a reply's own, open or not)
    // or nothing is to be said.
    QCoro::Task<std::optional<QString>> buildMemoryContextForChat(AppSettings settings,
                                                                  std::optional<ChatConversation> conversation);

    // ---- The memory tools' changes ----
    // Moves the pending tool events under the newest reply of the chat.
    QCoro::Task<> flushToolMemoryEvents(QString conversationId);
    // Drops tool memory events of a send that kept no reply to list them under.
    void dropToolMemoryEvents();
    // Reverts one recorded change and drops it; false (the event kept) when the store refused.
    QCoro::Task<bool> undoMemoryEvent(QString messageId, MemoryEvent event);

    // ---- Learning after a turn ----
    // Decides at once and queues one background request for the lasting facts
    // of the newest messages of the reply's chat; the stored facts are listed under the reply.
    void maybeExtractMemories(const AppSettings &settings, const QString &conversationId);

private:
    QCoro::Task<> runMemoryExtraction(QStringList systemMessages, QString transcript, AppSettings settings,
                                      QString messageId, std::optional<QString> personaId, MemoryScope scope);

    ChatClock m_clock;
    OpenChat &m_open;
    const ChatEffectiveSettings &m_effective;
    ChatBackgroundJobs &m_jobs;
    std::function<OllamaService &()> m_ollama;
    Group m_group;
    QHash<QString, QString> m_extractedThrough; // conversation id -> newest message handed over
};
