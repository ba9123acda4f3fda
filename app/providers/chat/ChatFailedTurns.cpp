// The user turns that ended with an error and no reply: their record in the
// chat's settings, the retry of one, and the history a send carries while
// earlier turns went undelivered.
#include "providers/chat/ChatFailedTurns.h"

#include "providers/chat/ChatEditing.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "providers/chat/FailedMessages.h"
#include "providers/chat/ReplySession.h"
#include "providers/settings/SettingsProvider.h"

#include <QDebug>
#include <QPointer>
#include <nlohmann/json.hpp>

#include <algorithm>

using json = nlohmann::ordered_json;

// Keeps a list of failed user message ids inside a conversation's settings JSON and acts on it
// around a send. Once a turn ends, recordSendOutcome adds or clears ids; a later retry either
// hands the original message back to m_send or deletes it and sends a copy. The other two
// coroutines rewrite the conversation's lastResponseId, the point at which the server session is
// resumed: one rewinds it for a replay, the other clears it so that the history travels instead.
// Chats and collaborators can change at each suspension, so state needed later is copied first or
// looked up again.
QStringList ChatFailedTurns::failedMessageIds() const
{
    if (!m_open.conversation()) return {};
    return FailedMessages::read(m_open.conversation()->settings.json());
}

QCoro::Task<> ChatFailedTurns::recordSendOutcome(std::optional<QString> conversationId,
                                                 std::optional<QString> messageId, std::optional<bool> replyFailed)
{
    // Without a reply's own outcome the engine's error line tells.
    const bool failedNow = replyFailed.value_or(m_open.ownError().has_value());
    // The verdict above is taken before the first suspension, so an error line that changes while
    // the store is being read cannot alter it.
    if (!conversationId || !messageId) co_return;
    try {
        const bool isOpen = m_open.conversation() && m_open.conversation()->id == *conversationId;
        std::optional<ChatConversation> conversation;
        QList<ChatMessage> messages;
        // The open chat is judged by its messages in memory. For another chat the record and the
        // messages come from the store, and a chat no longer found there is left alone.
        if (isOpen) {
            conversation = m_open.conversation();
            messages = m_open.messages();
        } else {
            for (const ChatConversation &c : co_await m_open.storeAllConversations()) {
                if (c.id == *conversationId) {
                    conversation = c;
                    break;
                }
            }
            if (!conversation) co_return;
            messages = co_await m_open.storeMessages(*conversationId);
        }
        const json &settings = conversation->settings.json();
        const QStringList failed = FailedMessages::read(settings);
        const bool present =
            std::any_of(messages.cbegin(), messages.cend(), [&](const ChatMessage &m) { return m.id == *messageId; });
        json updated = settings;
        if (present) {
            // A reply after the turn outweighs failedNow: the turn counts as delivered, and the
            // ids that deliveredWith returns are cleared along with it.
            if (FailedMessages::hasReplyAfter(messages, *messageId)) {
                updated =
                    FailedMessages::withRemoved(settings, FailedMessages::deliveredWith(messages, failed, *messageId));
            } else if (!failedNow) {
                co_return; // stopped without an error: not a failure
            } else {
                updated = FailedMessages::withAdded(settings, *messageId);
            }
        } else {
            // The message is no longer in the chat, so its id is dropped rather than left pointing
            // at nothing.
            updated = FailedMessages::withRemoved(settings, {*messageId});
        }
        // Most successful sends change nothing in the record; comparing first spares a settings
        // write.
        if (updated == settings) co_return;
        co_await m_list.saveSettings(*conversation, updated, isOpen);
    } catch (const std::exception &e) {
        // A failed read or write here costs only the marker. The exception stops at this point, so
        // it does not reach the send that asked for the bookkeeping.
        qWarning().noquote() << "ChatProvider: failed-message bookkeeping skipped: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> ChatFailedTurns::includeUndeliveredTurnsInContext(QString messageId, std::shared_ptr<ReplySession> reply)
{
    const std::optional<ChatConversation> conversation = m_list.known(reply->conversationId());
    // Without a lastResponseId there is no server session to leave, and group chats are not
    // handled here.
    if (!conversation || !conversation->lastResponseId || conversation->isGroupChat()) co_return;
    const QStringList undelivered = FailedMessages::undeliveredBefore(m_open.messagesOf(*reply), messageId);
    if (undelivered.isEmpty()) co_return;
    qInfo().noquote() << QStringLiteral("📨 %1 undelivered turn(s) before this send — resending history instead of "
                                        "previous_response_id")
                             .arg(undelivered.size());
    // The warm flag exists for the open chat and, once the user has left, in the reply's away
    // state. Each one that applies is cleared, so neither still claims a session that is being
    // abandoned.
    if (m_open.isOpen(*reply)) m_open.setSessionWarm(false);
    if (reply->away) reply->away->sessionWarm = false;
    ChatConversation updated = *conversation;
    updated.lastResponseId.reset();
    co_await m_list.saveOpen(updated);
}

// Example: with u1, a1, u2, a2 and a temporary row, replaying u2 deletes a2 from the store and the
// list, keeps the temporary row, and resumes at a1's response id.
QCoro::Task<> ChatFailedTurns::prepareReplayTurn(ChatMessage message, std::shared_ptr<ReplySession> reply)
{
    const QString conversationId = reply->conversationId();
    if (!m_list.known(conversationId)) co_return;
    // A copy, not a reference: index and the backward walk below rely on positions that must not
    // shift while deletions are awaited.
    const QList<ChatMessage> messages = m_open.messagesOf(*reply);
    qsizetype index = -1;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id == message.id) {
            index = i;
            break;
        }
    }
    if (index < 0) co_return;
    const QList<ChatMessage> later = messages.mid(index + 1);
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    for (const ChatMessage &m : later) {
        // Rows with a temporary id are passed over here and also stay in the list below.
        if (FailedMessages::isTempId(m.id)) continue;
        co_await m_open.storeDeleteMessage(m.id);
        if (alive.expired()) co_return;
    }
    // The list the turn reads (the open one, or the copy kept since the user left).
    QList<ChatMessage> &shown = m_open.messagesOf(*reply);
    // Removal goes by id instead of cutting the list at index, so rows added during the deletions
    // survive.
    shown.removeIf([&later](const ChatMessage &m) {
        return !FailedMessages::isTempId(m.id) &&
               std::any_of(later.cbegin(), later.cend(), [&m](const ChatMessage &gone) { return gone.id == m.id; });
    });

    // Walks back from the turn to the nearest assistant message with a response id, skipping tool
    // records. If there is none, resume stays empty and the saved conversation has no session to
    // continue.
    std::optional<QString> resume;
    for (qsizetype i = index - 1; i >= 0; --i) {
        const ChatMessage &m = messages[i];
        if (m.role == QLatin1String("assistant") && m.responseId && !FailedMessages::isToolRecord(m.content)) {
            resume = m.responseId;
            break;
        }
    }
    // Fetched again because the record may have changed, or gone, while the messages were being
    // deleted.
    const std::optional<ChatConversation> conversation = m_list.known(conversationId);
    if (!conversation) co_return;
    ChatConversation updated = *conversation;
    updated.lastResponseId = resume;
    // Taking the later of the two times keeps updatedAt from moving backwards when the clock reads
    // earlier than the stored value.
    updated.updatedAt = std::max(m_clock.now(), conversation->updatedAt);
    co_await m_list.saveOpen(updated);
    if (alive.expired()) co_return;
    m_open.notifyListeners();
}

QCoro::Task<> ChatFailedTurns::retryFailedMessage(QString messageId, AppSettings settings,
                                                  SettingsProvider *settingsProvider, ModelLoadPresenter *context)
{
    if (!m_open.conversation() || !m_open.canStartSend()) co_return;
    // Held as a copy, since the resend branch deletes the original before its content and
    // attachments are used.
    std::optional<ChatMessage> message;
    for (const ChatMessage &m : m_open.messages()) {
        if (m.id == messageId) {
            message = m;
            break;
        }
    }
    if (!message) co_return;
    // Collaborators may go away while the old message is deleted.
    const QPointer<SettingsProvider> keptProvider = settingsProvider;
    const QPointer<ModelLoadPresenter> keptContext = context;
    switch (FailedMessages::retryPlan(m_open.messages(), messageId)) {
    case FailedRetryPlan::replayInPlace:
        // Passing the original message along marks this send as a replay of it; the resend below
        // passes nullopt and so goes out as a new message. Nothing has been suspended yet, so the
        // raw pointers are still those of the caller.
        co_await m_send(message->content, std::move(settings), message->fileAttachments, message->imageUrls,
                        settingsProvider, context, message, nullptr);
        break;
    case FailedRetryPlan::resendAtBottom: {
        const QString conversationId = m_open.conversation()->id;
        co_await m_editing.deleteSingleMessage(messageId);
        // The user may have opened another chat meanwhile: the copy belongs to
        // the chat the old message was in, so it is not sent anywhere else.
        if (!m_open.conversation() || m_open.conversation()->id != conversationId) co_return;
        // The QPointers yield null if their object was destroyed during the deletion, where the
        // raw parameters would dangle.
        co_await m_send(message->content, std::move(settings), message->fileAttachments, message->imageUrls,
                        keptProvider.data(), keptContext.data(), std::nullopt, nullptr);
        break;
    }
    case FailedRetryPlan::none:
        break;
    }
}
