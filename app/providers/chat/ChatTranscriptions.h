#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatClock.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatEditing;
class ChatEffectiveSettings;
class ConversationList;
class OpenChat;

// The chats that hold audio transcription jobs: the job's entries in the
// chat's settings, its two messages, the transcripts a request carries and the
// warning when they no longer fit the context. A job's writes go to the chat
// that started it, whichever chat is open by then.
class ChatTranscriptions
{
public:
    // Opens a new chat of that title (when none is open).
    using NewConversation = std::function<QCoro::Task<>(QString title)>;
    ChatTranscriptions(ChatClock clock, OpenChat &open, ConversationList &list, const ChatEffectiveSettings &effective,
                       ChatEditing &editing, NewConversation newConversation)
        : m_clock(std::move(clock)), m_open(open), m_list(list), m_effective(effective), m_editing(editing),
          m_newConversation(std::move(newConversation))
    {
    }

    // The open chat (a new one when none is open) marked as the job's chat; its id.
    QCoro::Task<std::optional<QString>> ensureConversation(QString jobId, QString title);
    QCoro::Task<> upsertJobMeta(QString audioPath, QString jobId, nlohmann::ordered_json options, QString status,
                                QString title, std::optional<qint64> durationMs = std::nullopt,
                                std::optional<QString> plainText = std::nullopt,
                                std::optional<QString> srtText = std::nullopt);
    QCoro::Task<> appendResult(QString audioPath, std::optional<qint64> durationMs, QString jobId,
                               nlohmann::ordered_json options, QString plainText, std::optional<QString> srtText,
                               QString status, QString title);
    // The job's writes go to this conversation (a job run again at start).
    void bindJob(const QString &jobId, const QString &conversationId);
    std::optional<QString> jobConversation(const QString &jobId) const;
    // The job's two messages, stored in the job's conversation (open or not);
    // messages already stored there are not added again.
    QCoro::Task<> appendMessages(QString jobId, QList<ChatMessage> messages);
    // A job message's content, in storage and in the open chat; false when the message is gone.
    QCoro::Task<bool> updateMessage(QString messageId, QString content);

    // The transcript entries of a chat's settings (one built from the older single fields when no list is stored).
    static QList<nlohmann::ordered_json> readEntries(const nlohmann::ordered_json &chat);
    // Tokens the warning counts with: a fixed window on the device, else the configured one.
    static qint64 effectiveContextTokens(const AppSettings &settings);
    // Queues the "transcripts are large" toast when the open chat's transcripts exceed the context.
    void maybeWarnContext(const AppSettings &settings);
    // The settings with the transcripts of a chat (given by its settings map)
    // added to the system prompt.
    AppSettings withTranscriptContext(const AppSettings &settings, const nlohmann::ordered_json &chatSettings) const;

private:
    QList<nlohmann::ordered_json> openChatEntries() const;
    qint64 plainCharCount() const;

    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
    const ChatEffectiveSettings &m_effective;
    ChatEditing &m_editing;
    NewConversation m_newConversation;
    QHash<QString, QString> m_jobConversation; // job id -> conversation id
};
