// Message-level changes to the open chat: editing (and sending again from an
// edited message), regenerating the last reply with its earlier versions kept
// as alternatives, switching versions, replacing, appending and deleting
// messages, and branching a chat.
#include "providers/chat/ChatEditing.h"

#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "providers/chat/FailedMessages.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ResendPlan.h"
#include "providers/settings/SettingsProvider.h"
#include "services/branching/BranchingService.h"
#include "services/storage/DatabaseService.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace
{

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
    for (qsizetype i = from; i >= 0; --i) {
        const ChatMessage &m = messages[i];
        if (m.role == QLatin1String("assistant") && m.responseId && !FailedMessages::isToolRecord(m.content)) {
            return m.responseId;
        }
    }
    return std::nullopt;
}

ChatMessage upkeepWithoutAlternatives(ChatMessage message, int slot)
{
    message.alternatives.reset();
    message.alternativeIndex = slot;
    return message;
}

} // namespace

int ChatEditing::shownAlternativeSlot(const ChatMessage &message)
{
    if (message.alternativeIndex) return *message.alternativeIndex;
    return message.alternatives ? static_cast<int>(message.alternatives->size()) : 0;
}

std::optional<ChatMessage> ChatEditing::withActiveAlternative(const ChatMessage &message, int slot)
{
    const QList<ChatMessage> stored = message.alternatives.value_or(QList<ChatMessage>());
    const int shown = shownAlternativeSlot(message);
    if (shown == slot) return std::nullopt;
    QList<ChatMessage> versions{upkeepWithoutAlternatives(message, shown)};
    versions += stored;
    std::optional<qsizetype> chosen;
    for (qsizetype i = 0; i < versions.size(); ++i) {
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
    result.id = message.id;
    result.alternatives = versions;
    result.alternativeIndex = slot;
    result.participantId = message.participantId;
    return result;
}

QCoro::Task<> ChatEditing::setActiveAlternative(QString messageId, int slot)
{
    if (!m_open.conversation()) co_return;
    const std::optional<qsizetype> index = upkeepIndexOf(m_open.messages(), messageId);
    if (!index) co_return;
    const ChatMessage before = m_open.messages()[*index];
    const std::optional<ChatMessage> switched = withActiveAlternative(before, slot);
    if (!switched) co_return;
    const QString conversationId = m_open.conversation()->id;
    m_open.messages()[*index] = *switched;
    m_open.notifyListeners();
    try {
        co_await m_open.storeUpdateMessage(*switched, conversationId);
    } catch (const std::exception &e) {
        // The screen goes back to what is stored, and says why.
        if (m_open.conversation() && m_open.conversation()->id == conversationId) {
            if (const std::optional<qsizetype> i = upkeepIndexOf(m_open.messages(), messageId)) {
                m_open.messages()[*i] = before;
            }
        }
        m_open.setError(QStringLiteral("Failed to switch the reply version: ") + QString::fromUtf8(e.what()));
        m_open.notifyListeners();
    }
}

QCoro::Task<> ChatEditing::regenerateLastResponse(AppSettings settings, SettingsProvider *settingsProvider,
                                                  ModelLoadPresenter *context)
{
    if (!m_open.conversation() || m_open.messages().isEmpty() || !m_open.canStartSend()) co_return;
    std::optional<qsizetype> target;
    for (qsizetype i = m_open.messages().size() - 1; i >= 0; --i) {
        const ChatMessage &m = m_open.messages()[i];
        if (m.role == QLatin1String("assistant") && !FailedMessages::isToolRecord(m.content)) {
            target = i;
            break;
        }
    }
    if (!target) co_return;
    std::optional<qsizetype> turn;
    for (qsizetype i = *target - 1; i >= 0; --i) {
        if (m_open.messages()[i].role == QLatin1String("user")) {
            turn = i;
            break;
        }
    }
    if (!turn) co_return;
    const ChatMessage reply = m_open.messages()[*target];
    const ChatMessage turnMessage = m_open.messages()[*turn];

    auto plan = std::make_shared<ResendPlan>();
    plan->turnId = turnMessage.id;
    plan->errorPrefix = QStringLiteral("Failed to regenerate: ");
    QList<ChatMessage> versions = reply.alternatives.value_or(QList<ChatMessage>());
    versions.append(upkeepWithoutAlternatives(reply, shownAlternativeSlot(reply)));
    plan->alternatives = versions;
    plan->replaced = reply;
    co_await m_engine.send(turnMessage.content, std::move(settings), turnMessage.fileAttachments, turnMessage.imageUrls,
                           settingsProvider, context, turnMessage, plan);
}

QCoro::Task<> ChatEditing::editMessage(QString messageId, QString newText, AppSettings settings, bool resend,
                                       SettingsProvider *settingsProvider, ModelLoadPresenter *context)
{
    if (!m_open.conversation() || m_open.isSendingMessage()) co_return;
    const std::optional<qsizetype> index = upkeepIndexOf(m_open.messages(), messageId);
    if (!index) co_return;
    const QString conversationId = m_open.conversation()->id;
    ChatMessage edited = m_open.messages()[*index];
    edited.content = newText;
    try {
        co_await m_open.storeUpdateMessage(edited, conversationId);
    } catch (const std::exception &e) {
        // Nothing changed: the screen keeps the stored text and says why.
        m_open.setError(QStringLiteral("Failed to save the edited message: ") + QString::fromUtf8(e.what()));
        m_open.notifyListeners();
        co_return;
    }
    if (!m_open.conversation() || m_open.conversation()->id != conversationId) co_return;
    if (const std::optional<qsizetype> i = upkeepIndexOf(m_open.messages(), messageId)) m_open.messages()[*i] = edited;
    m_open.notifyListeners();
    if (!resend || edited.role != QLatin1String("user")) co_return;
    // A compaction still running keeps the resend out; the new text stays stored.
    if (!m_open.canStartSend()) co_return;

    auto plan = std::make_shared<ResendPlan>();
    plan->turnId = edited.id;
    plan->errorPrefix = QStringLiteral("Failed to regenerate after edit: ");
    co_await m_engine.send(newText, std::move(settings), edited.fileAttachments, edited.imageUrls, settingsProvider,
                           context, edited, plan);
}

QCoro::Task<> ChatEditing::applyResendPlan(std::shared_ptr<ReplySession> reply, std::shared_ptr<ResendPlan> plan)
{
    const QString conversationId = reply->conversationId();
    // The stored rows decide what goes: the chat may no longer be open.
    const QList<ChatMessage> rows = co_await m_open.storeMessages(conversationId);
    const std::optional<qsizetype> turn = upkeepIndexOf(rows, plan->turnId);
    if (!turn) throw std::runtime_error("The message to send again is no longer stored.");
    const std::optional<ChatConversation> before =
        m_open.isOpen(*reply) ? m_open.conversation() : m_list.byId(conversationId);
    plan->previousResponseId = before ? before->lastResponseId : std::nullopt;
    plan->applied = true;
    reply->pendingAlternatives = plan->alternatives;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    for (qsizetype i = *turn + 1; i < rows.size(); ++i) {
        const QString gone = rows[i].id;
        // The replaced reply and its versions stay stored until the new reply
        // is (a crash in between must not lose them); the list stops showing it.
        if (plan->replaced && gone == plan->replaced->id) {
            reply->replacedMessageId = gone;
        } else {
            co_await m_open.database().deleteMessage(gone, false);
            if (alive.expired()) co_return;
        }
        if (m_open.isOpen(*reply)) m_open.messages().removeIf([&gone](const ChatMessage &m) { return m.id == gone; });
    }
    std::optional<ChatConversation> conversation =
        m_open.isOpen(*reply) ? m_open.conversation() : m_list.byId(conversationId);
    if (conversation) {
        conversation->lastResponseId = upkeepResumeIdBefore(rows, *turn - 1);
        conversation->updatedAt = m_clock.now();
        co_await m_open.storeUpdateConversation(*conversation);
        if (alive.expired()) co_return;
        if (m_open.isOpen(*reply)) {
            m_open.conversation() = conversation;
            m_open.setSessionWarm(false);
        }
        m_list.sync(*conversation);
    }
    // Each participant's server session goes back to its newest reply still stored.
    if (m_open.isOpen(*reply)) {
        co_await m_engine.resyncGroupSessions();
        if (alive.expired()) co_return;
    }
    m_open.notifyListeners();
}

QCoro::Task<> ChatEditing::settleResendPlan(std::shared_ptr<ReplySession> reply, std::shared_ptr<ResendPlan> plan)
{
    if (!plan->applied || !plan->replaced || reply->alternativesStored) co_return;
    // No reply took the earlier versions (refused, failed or stopped before a
    // word): the replaced reply, still stored, is shown again as it was.
    const QString conversationId = reply->conversationId();
    const ChatMessage restored = *plan->replaced;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    try {
        if (!reply->replacedMessageId) co_await m_open.storeInsertMessage(restored, conversationId);
        if (alive.expired()) co_return;
        reply->replacedMessageId.reset();
        std::optional<ChatConversation> conversation =
            m_open.isOpen(*reply) ? m_open.conversation() : m_list.byId(conversationId);
        if (conversation && plan->previousResponseId) {
            conversation->lastResponseId = plan->previousResponseId;
            co_await m_open.storeUpdateConversation(*conversation);
            if (alive.expired()) co_return;
            if (m_open.isOpen(*reply)) m_open.conversation() = conversation;
            m_list.sync(*conversation);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "ChatProvider: the replaced reply could not be put back: " +
                                    QString::fromUtf8(e.what());
        co_return;
    }
    if (m_open.isOpen(*reply) && !upkeepIndexOf(m_open.messages(), restored.id)) {
        qsizetype at = m_open.messages().size();
        for (qsizetype i = 0; i < m_open.messages().size(); ++i) {
            if (restored.timestamp < m_open.messages()[i].timestamp) {
                at = i;
                break;
            }
        }
        m_open.messages().insert(at, restored);
    }
    m_open.notifyListeners();
}

QCoro::Task<> ChatEditing::updateMessageInPlace(ChatMessage message)
{
    co_await m_open.storeUpdateMessage(message, m_open.conversation() ? m_open.conversation()->id : QString());
    if (const std::optional<qsizetype> i = upkeepIndexOf(m_open.messages(), message.id)) {
        m_open.messages()[*i] = message;
        m_open.notifyListeners();
    }
}

QCoro::Task<> ChatEditing::appendMessagesToCurrent(QList<ChatMessage> messages)
{
    if (!m_open.conversation()) co_return;
    const QString conversationId = m_open.conversation()->id;
    for (const ChatMessage &message : std::as_const(messages)) {
        co_await m_open.storeInsertMessage(message, conversationId);
        if (m_open.conversation() && m_open.conversation()->id == conversationId) m_open.messages().append(message);
    }
    co_await m_list.clearDraftFlagIfNeeded(conversationId);
    if (!m_open.conversation() || m_open.conversation()->id != conversationId) co_return;
    ChatConversation updated = *m_open.conversation();
    updated.updatedAt = m_clock.now();
    updated.messageIds.clear();
    for (const ChatMessage &m : std::as_const(m_open.messages()))
        updated.messageIds.append(m.id);
    co_await m_open.storeUpdateConversation(updated);
    if (m_open.conversation() && m_open.conversation()->id == conversationId) m_open.conversation() = updated;
    m_list.replace(updated);
    m_open.notifyListeners();
}

QCoro::Task<> ChatEditing::deleteSingleMessage(QString messageId)
{
    if (!m_open.conversation()) co_return;
    const QString conversationId = m_open.conversation()->id;
    co_await m_open.storeDeleteMessage(messageId);
    if (!m_open.conversation() || m_open.conversation()->id != conversationId) co_return;
    m_open.messages().removeIf([&messageId](const ChatMessage &m) { return m.id == messageId; });
    const nlohmann::ordered_json settings = m_open.conversation()->settings.json();
    const nlohmann::ordered_json updated = FailedMessages::withRemoved(settings, {messageId});
    if (updated != settings) co_await m_list.saveSettings(*m_open.conversation(), updated, true);
    m_open.notifyListeners();
}

QCoro::Task<std::optional<QString>> ChatEditing::branchFromMessage(QString messageId)
{
    if (!m_open.conversation()) co_return std::nullopt;
    const ChatConversation source = *m_open.conversation();
    const std::optional<QString> id =
        co_await BranchingService::instance().createBranch(messageId, source.id, source.settings.json());
    if (!id) co_return std::nullopt;
    co_await m_list.load(true);
    co_await m_engine.selectConversation(*id);
    co_return id;
}
