// Message-level operations on the open chat: editing (and sending again from
// an edited message), regenerating the last reply with its earlier versions
// kept as alternatives, switching versions, replacing and appending messages,
// and branching a chat.
#include "providers/ChatProvider.h"

#include "providers/SettingsProvider.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ResendPlan.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "services/branching/BranchingService.h"
#include "services/storage/DatabaseService.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace
{

// Gives the position of the message with this id, or none. Positions go stale across a co_await,
// because the list may change meanwhile, so the methods below look the id up again after waiting
// instead of keeping the number.
std::optional<qsizetype> upkeepIndexOf(const QList<ChatMessage> &messages, const QString &id)
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id == id) return i;
    }
    return std::nullopt;
}

// Walking back from `from`, the response id of the first kept reply that has one.
std::optional<QString> upkeepResumeIdBefore(const QList<ChatMessage> &messages, qsizetype from)
{
    // The index is signed on purpose: when the turn is the first message, `from` is -1, the loop
    // never runs and there is no id to resume from.
    for (qsizetype i = from; i >= 0; --i) {
        const ChatMessage &m = messages[i];
        if (m.role == QLatin1String("assistant") && m.responseId && !FailedMessages::isToolRecord(m.content)) {
            return m.responseId;
        }
    }
    return std::nullopt;
}

// Stored versions are kept flat: a version carries its slot number but no alternatives of its own,
// otherwise each switch would nest the whole history one level deeper.
ChatMessage upkeepWithoutAlternatives(ChatMessage message, int slot)
{
    message.alternatives.reset();
    message.alternativeIndex = slot;
    return message;
}

} // namespace

// The slot number of the version on screen. A reply without a number counts as the newest, after
// all the stored ones: with two alternatives (slots 0 and 1) it is slot 2, with none it is slot 0.
int ChatProvider::shownAlternativeSlot(const ChatMessage &message)
{
    if (message.alternativeIndex) return *message.alternativeIndex;
    return message.alternatives ? static_cast<int>(message.alternatives->size()) : 0;
}

// Builds the message as it looks with version `slot` shown, or returns none when that slot is
// already shown or does not exist. Example: an unnumbered reply with alternatives numbered 0 and 1
// is shown as slot 2. Asking for 0 lines up the versions 2, 0, 1, takes out 0 and leaves 2 and 1
// as the alternatives. Nothing is stored here; setActiveAlternative does that.
std::optional<ChatMessage> ChatProvider::withActiveAlternative(const ChatMessage &message, int slot)
{
    const QList<ChatMessage> stored = message.alternatives.value_or(QList<ChatMessage>());
    const int shown = shownAlternativeSlot(message);
    if (shown == slot) return std::nullopt;
    QList<ChatMessage> versions{upkeepWithoutAlternatives(message, shown)};
    versions += stored;
    std::optional<qsizetype> chosen;
    for (qsizetype i = 0; i < versions.size(); ++i) {
        // A version's own number decides, not its place in the list, since switching reorders the
        // list. Stored versions without a number fall back to their place among the alternatives;
        // the shown one sits in front, hence the minus one.
        const int versionSlot = versions[i].alternativeIndex ? *versions[i].alternativeIndex
                                : i == 0                     ? shown
                                                             : static_cast<int>(i - 1);
        if (versionSlot == slot) {
            chosen = i;
            break;
        }
    }
    if (!chosen) return std::nullopt;
    ChatMessage result = versions.takeAt(*chosen);
    // The chosen version takes over the id of the message, so the same stored row is updated and
    // lookups by id still find it.
    result.id = message.id;
    result.alternatives = versions;
    result.alternativeIndex = slot;
    result.participantId = message.participantId;
    return result;
}

// Shows the other version at once and stores it afterwards; if storing fails, the copy in `before`
// is put back, provided the same chat is still open.
QCoro::Task<> ChatProvider::setActiveAlternative(QString messageId, int slot)
{
    if (!_currentConversation) co_return;
    const std::optional<qsizetype> index = upkeepIndexOf(_currentMessages, messageId);
    if (!index) co_return;
    const ChatMessage before = _currentMessages[*index];
    const std::optional<ChatMessage> switched = withActiveAlternative(before, slot);
    if (!switched) co_return;
    const QString conversationId = _currentConversation->id;
    _currentMessages[*index] = *switched;
    notifyListeners();
    try {
        co_await storeUpdateMessage(*switched, conversationId);
    } catch (const std::exception &e) {
        // The screen goes back to what is stored, and says why.
        if (_currentConversation && _currentConversation->id == conversationId) {
            if (const std::optional<qsizetype> i = upkeepIndexOf(_currentMessages, messageId)) {
                _currentMessages[*i] = before;
            }
        }
        _error = QStringLiteral("Failed to switch the reply version: ") + QString::fromUtf8(e.what());
        notifyListeners();
    }
}

// Finds the last assistant reply that is not a tool record, then the user message before it, and
// sends that message again. The old reply travels in the plan, with its earlier versions, so that
// it can become an alternative of the new one or be restored by _settleResendPlan. Without such a
// pair nothing happens.
QCoro::Task<> ChatProvider::regenerateLastResponse(AppSettings settings, SettingsProvider *settingsProvider,
                                                   QObject *context)
{
    if (!_currentConversation || _currentMessages.isEmpty() || !canStartSend()) co_return;
    std::optional<qsizetype> target;
    for (qsizetype i = _currentMessages.size() - 1; i >= 0; --i) {
        const ChatMessage &m = _currentMessages[i];
        if (m.role == QLatin1String("assistant") && !FailedMessages::isToolRecord(m.content)) {
            target = i;
            break;
        }
    }
    if (!target) co_return;
    std::optional<qsizetype> turn;
    // The search starts above the reply, so a user message that came after it is never taken as
    // its question.
    for (qsizetype i = *target - 1; i >= 0; --i) {
        if (_currentMessages[i].role == QLatin1String("user")) {
            turn = i;
            break;
        }
    }
    if (!turn) co_return;
    const ChatMessage reply = _currentMessages[*target];
    const ChatMessage turnMessage = _currentMessages[*turn];

    auto plan = std::make_shared<ResendPlan>();
    plan->turnId = turnMessage.id;
    plan->errorPrefix = QStringLiteral("Failed to regenerate: ");
    QList<ChatMessage> versions = reply.alternatives.value_or(QList<ChatMessage>());
    // The reply being replaced joins its own earlier versions under the slot it was shown in. A
    // first regeneration gives one alternative with slot 0, and a new reply without a number then
    // counts as slot 1.
    versions.append(upkeepWithoutAlternatives(reply, shownAlternativeSlot(reply)));
    plan->alternatives = versions;
    plan->replaced = reply;
    co_await _sendMessageImpl(turnMessage.content, std::move(settings), turnMessage.fileAttachments,
                              turnMessage.imageUrls, settingsProvider, context, turnMessage, plan);
}

// Stores the new text first and changes the screen only after that succeeded. With `resend`, an
// edited user message is then sent again; for other roles the edit ends with the stored text.
QCoro::Task<> ChatProvider::editMessage(QString messageId, QString newText, AppSettings settings, bool resend,
                                        SettingsProvider *settingsProvider, QObject *context)
{
    if (!_currentConversation || _isSendingMessage) co_return;
    const std::optional<qsizetype> index = upkeepIndexOf(_currentMessages, messageId);
    if (!index) co_return;
    const QString conversationId = _currentConversation->id;
    ChatMessage edited = _currentMessages[*index];
    edited.content = newText;
    try {
        co_await storeUpdateMessage(edited, conversationId);
    } catch (const std::exception &e) {
        // Nothing changed: the screen keeps the stored text and says why.
        _error = QStringLiteral("Failed to save the edited message: ") + QString::fromUtf8(e.what());
        notifyListeners();
        co_return;
    }
    // The user may have opened another chat while the text was being stored; the edit is kept, but
    // the list on screen is no longer the one it belongs to.
    if (!_currentConversation || _currentConversation->id != conversationId) co_return;
    if (const std::optional<qsizetype> i = upkeepIndexOf(_currentMessages, messageId)) _currentMessages[*i] = edited;
    notifyListeners();
    if (!resend || edited.role != QLatin1String("user")) co_return;
    // A compaction still running keeps the resend out; the new text stays stored.
    if (!canStartSend()) co_return;

    // This plan names no replaced reply and no alternatives: after an edit the old replies answer
    // a different text, so _applyResendPlan deletes them all and _settleResendPlan has nothing to
    // restore.
    auto plan = std::make_shared<ResendPlan>();
    plan->turnId = edited.id;
    plan->errorPrefix = QStringLiteral("Failed to regenerate after edit: ");
    co_await _sendMessageImpl(newText, std::move(settings), edited.fileAttachments, edited.imageUrls, settingsProvider,
                              context, edited, plan);
}

// Clears the way for the new reply: removes what follows the turn, moves the conversation's
// response id back to before the turn, and records in the plan what _settleResendPlan needs to
// undo it.
QCoro::Task<> ChatProvider::_applyResendPlan(ReplyPtr reply, std::shared_ptr<ResendPlan> plan)
{
    const QString conversationId = reply->conversationId();
    // The stored rows decide what goes: the chat may no longer be open.
    const QList<ChatMessage> rows = co_await storeMessages(conversationId);
    const std::optional<qsizetype> turn = upkeepIndexOf(rows, plan->turnId);
    // Thrown before `applied` is set and before anything is deleted, so a vanished turn leaves the
    // chat as it was.
    if (!turn) throw std::runtime_error("The message to send again is no longer stored.");
    const std::optional<ChatConversation> before =
        _isReplyOpen(*reply) ? _currentConversation : conversationById(conversationId);
    // Kept before it is overwritten below, so that a failed regeneration can continue from the old
    // reply again.
    plan->previousResponseId = before ? before->lastResponseId : std::nullopt;
    plan->applied = true;
    reply->pendingAlternatives = plan->alternatives;
    // The provider can be destroyed during a wait. The token expires with it, and no member may be
    // touched after that, hence the check after the waits that follow.
    const std::weak_ptr<int> alive = m_lifeToken;
    for (qsizetype i = *turn + 1; i < rows.size(); ++i) {
        const QString gone = rows[i].id;
        // The replaced reply and its versions stay stored until the new reply
        // is (a crash in between must not lose them); the list stops showing it.
        if (plan->replaced && gone == plan->replaced->id) {
            reply->replacedMessageId = gone;
        } else {
            co_await database().deleteMessage(gone, false);
            if (alive.expired()) co_return;
        }
        if (_isReplyOpen(*reply)) _currentMessages.removeIf([&gone](const ChatMessage &m) { return m.id == gone; });
    }
    std::optional<ChatConversation> conversation =
        _isReplyOpen(*reply) ? _currentConversation : conversationById(conversationId);
    if (conversation) {
        // The next request must continue from a reply that came before the turn. For user, reply
        // r1, user, reply r2 with the second question sent again, the walk starts at r1 and gives
        // its id; for the first question it gives none.
        conversation->lastResponseId = upkeepResumeIdBefore(rows, *turn - 1);
        conversation->updatedAt = now();
        co_await storeUpdateConversation(*conversation);
        if (alive.expired()) co_return;
        if (_isReplyOpen(*reply)) {
            _currentConversation = conversation;
            _sessionWarm = false;
        }
        _syncConversationInList(*conversation);
    }
    // Each participant's server session goes back to its newest reply still stored.
    if (m_group && _isReplyOpen(*reply)) {
        co_await m_group->resyncParticipantSessions();
        if (alive.expired()) co_return;
    }
    notifyListeners();
}

// Undoes _applyResendPlan when the new reply did not take over the earlier versions. It does
// nothing if the plan was never applied, replaced no reply, or its alternatives were already
// stored with the new reply.
QCoro::Task<> ChatProvider::_settleResendPlan(ReplyPtr reply, std::shared_ptr<ResendPlan> plan)
{
    if (!plan->applied || !plan->replaced || reply->alternativesStored) co_return;
    // No reply took the earlier versions (refused, failed or stopped before a
    // word): the replaced reply, still stored, is shown again as it was.
    const QString conversationId = reply->conversationId();
    const ChatMessage restored = *plan->replaced;
    const std::weak_ptr<int> alive = m_lifeToken;
    try {
        // A set id means that _applyResendPlan left the row in storage, so inserting it again
        // would duplicate it; only without that id is the reply written back.
        if (!reply->replacedMessageId) co_await storeInsertMessage(restored, conversationId);
        if (alive.expired()) co_return;
        reply->replacedMessageId.reset();
        std::optional<ChatConversation> conversation =
            _isReplyOpen(*reply) ? _currentConversation : conversationById(conversationId);
        if (conversation && plan->previousResponseId) {
            conversation->lastResponseId = plan->previousResponseId;
            co_await storeUpdateConversation(*conversation);
            if (alive.expired()) co_return;
            if (_isReplyOpen(*reply)) _currentConversation = conversation;
            _syncConversationInList(*conversation);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "ChatProvider: the replaced reply could not be put back: " +
                                    QString::fromUtf8(e.what());
        co_return;
    }
    // The list may have been reloaded from storage meanwhile and hold the reply already, so it is
    // inserted only if its id is missing.
    if (_isReplyOpen(*reply) && !upkeepIndexOf(_currentMessages, restored.id)) {
        qsizetype at = _currentMessages.size();
        // The reply goes in front of the first message with a later timestamp, or at the end. With
        // messages at 10, 20 and 40, one from 30 lands at index 2; equal timestamps keep the
        // existing message first.
        for (qsizetype i = 0; i < _currentMessages.size(); ++i) {
            if (restored.timestamp < _currentMessages[i].timestamp) {
                at = i;
                break;
            }
        }
        _currentMessages.insert(at, restored);
    }
    notifyListeners();
}

// Writes to storage before changing the list, so an exception from the store reaches the caller
// with the screen unchanged. A message that is not in the open chat is stored without a
// notification.
QCoro::Task<> ChatProvider::updateMessageInPlace(ChatMessage message)
{
    co_await storeUpdateMessage(message, _currentConversation ? _currentConversation->id : QString());
    if (const std::optional<qsizetype> i = upkeepIndexOf(_currentMessages, message.id)) {
        _currentMessages[*i] = message;
        notifyListeners();
    }
}

// Stores the messages one by one in the chat that was open at the start. If the user switches
// chats halfway, the rest still goes to that chat, but is no longer added to the list on screen.
QCoro::Task<> ChatProvider::appendMessagesToCurrent(QList<ChatMessage> messages)
{
    if (!_currentConversation) co_return;
    const QString conversationId = _currentConversation->id;
    for (const ChatMessage &message : std::as_const(messages)) {
        co_await storeInsertMessage(message, conversationId);
        if (_currentConversation && _currentConversation->id == conversationId) _currentMessages.append(message);
    }
    co_await _clearDraftFlagIfNeeded(conversationId);
    // The ids below are rebuilt from the list on screen; with another chat open, they would be
    // that chat's messages written into this conversation.
    if (!_currentConversation || _currentConversation->id != conversationId) co_return;
    ChatConversation updated = *_currentConversation;
    updated.updatedAt = now();
    updated.messageIds.clear();
    for (const ChatMessage &m : std::as_const(_currentMessages))
        updated.messageIds.append(m.id);
    co_await storeUpdateConversation(updated);
    if (_currentConversation && _currentConversation->id == conversationId) _currentConversation = updated;
    replaceInList(updated);
    notifyListeners();
}

// Creates the branch, reloads the conversation list and opens the new chat, in that order. Returns
// the new chat's id, or none when no chat is open or no branch was made; the open chat then stays
// selected.
QCoro::Task<std::optional<QString>> ChatProvider::branchFromMessage(QString messageId)
{
    if (!_currentConversation) co_return std::nullopt;
    // A copy, because _currentConversation can change or be reset while the branch is created.
    const ChatConversation source = *_currentConversation;
    const std::optional<QString> id =
        co_await BranchingService::instance().createBranch(messageId, source.id, source.settings.json());
    if (!id) co_return std::nullopt;
    co_await loadConversations(true);
    co_await selectConversation(*id);
    co_return id;
}
