#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatClock.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ConversationList;
class OpenChat;
class ReplySession;

// What the open chat shows and keeps of a reply while it streams: the live
// temporary row and its refresh per display frame, the model-loading banner,
// partial saves, the stop on a runaway reply, and the text kept after a failure.
class ChatLiveReply
{
public:
    // cancelGenerations: closes the open streams (the runaway stop).
    ChatLiveReply(ChatClock clock, OpenChat &open, ConversationList &list, std::function<void()> cancelGenerations)
        : m_clock(std::move(clock)), m_open(open), m_list(list), m_cancelGenerations(std::move(cancelGenerations))
    {
    }

    static constexpr int kPartialSaveMs = 3000;

    // The live temporary message, and its refresh once per display frame.
    ChatMessage createTempAssistantMessage(const QString &id, const QString &content,
                                           const std::optional<QList<ChatMessage>> &alternatives = std::nullopt) const;
    void appendTempMessage(ReplySession &reply);
    void removeTempMessage(ReplySession &reply);
    void refreshLiveReply(ReplySession &reply, bool showReasoning);
    // A chat opened while its reply still runs shows that reply live again.
    void showRunningReply(const QString &conversationId);
    // Arms the home-host hint, or for LM Studio shows the model-loading banner.
    void beginPendingModelLoadIfNeeded(ReplySession &reply, const AppSettings &settings, bool omitLoadParams = false);
    // Stops a reply grown past its cap or caught repeating itself.
    bool stopIfRepetitionLoop(ReplySession &reply);

    // Partial saves of a running reply, to its own conversation.
    void startPartialSaveTimer(ReplySession &reply);
    QCoro::Task<> savePartialResponse(std::shared_ptr<ReplySession> reply);
    QCoro::Task<> stopPartialSaveTimer(std::shared_ptr<ReplySession> reply);
    // Period of partial saves of a running reply (tests shorten it).
    void setPartialSaveIntervalMs(int ms) { m_partialSaveMs = ms; }
    // Keeps what had streamed when a reply failed with an error nobody else
    // handled. With the reply given, a regeneration's earlier versions go with
    // the kept text as with a reply that finished.
    QCoro::Task<> keepPartialReplyAfterError(QString conversationId, QString text,
                                             std::shared_ptr<ReplySession> reply = nullptr);
    // Stores a reply row with the versions of the reply it replaces (a
    // regeneration) and drops the replaced row once the new one is stored.
    QCoro::Task<> storeWithVersions(std::shared_ptr<ReplySession> reply, ChatMessage &message, QString conversationId);

private:
    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
    std::function<void()> m_cancelGenerations;
    int m_partialSaveMs = kPartialSaveMs;
};
