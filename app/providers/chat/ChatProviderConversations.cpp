// The open conversation and its upkeep: drafts, creating, opening and
// deleting conversations (the list itself is the ConversationList's).
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatRules.h"

#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/PendingOperation.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "services/icloud/ICloudSyncService.h"
#include "utils/ErrorText.h"

#include <QDebug>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{

// Matches only at the start of the id and is case-sensitive: "partial_7" counts, "my_partial_7"
// does not.
bool isPartialId(const QString &id)
{
    return id.startsWith(QLatin1String("partial_"));
}

} // namespace

// ---------------------------------------------------------------- upkeep

QCoro::Task<> ChatProvider::refreshOpenChatFromStore()
{
    // While a reply is running, the rows in memory can be ahead of the stored ones, so the store
    // must not overwrite them.
    if (!m_open.conversation() || m_open.isSendingMessage() || m_open.backgroundGeneratingConversationId() ||
        m_list.isLoading())
        co_return;
    const QString id = m_open.conversation()->id;
    try {
        const std::optional<ChatConversation> listed = conversationById(id);
        if (!listed) co_return;
        const QList<ChatMessage> loaded = co_await m_open.storeMessages(id);
        // The user may have opened another chat or started a send during the read. The saved id,
        // not the current conversation, tells whether the loaded rows still belong on screen.
        if (!m_open.conversation() || m_open.conversation()->id != id || m_open.isSendingMessage() ||
            m_open.backgroundGeneratingConversationId()) {
            co_return;
        }
        // Rows are compared by position on id and content only. When all match, neither the
        // conversation nor the messages are replaced and no listener is notified.
        bool same = loaded.size() == m_open.messages().size();
        for (qsizetype i = 0; same && i < loaded.size(); ++i) {
            same = loaded[i].id == m_open.messages()[i].id && loaded[i].content == m_open.messages()[i].content;
        }
        if (same) co_return;
        m_open.conversation() = *listed;
        m_open.messages() = loaded;
        m_open.notifyListeners();
    } catch (const std::exception &e) {
        qWarning().noquote() << "refreshOpenChatFromStore: " + ErrorText::of(e);
    }
}

// The store is changed first. If that throws, the list and the open chat stay as they were and
// only the error line is set. The exception ends here, so an awaiting caller carries on after a
// failed delete too.
QCoro::Task<> ChatProvider::deleteConversation(QString id)
{
    try {
        co_await m_open.storeDeleteConversation(id);
        if (ICloudSyncService *sync = m_list.icloudSync()) sync->forgetConversation(id);
        Q_EMIT conversationDeleted(id);
        m_list.forget(id);
        // Checked after the wait, so a chat opened while the delete ran is not cleared.
        if (m_open.conversation() && m_open.conversation()->id == id) {
            m_open.conversation().reset();
            m_open.messages() = {};
        }
        m_open.notifyListeners();
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to delete conversation: ") + ErrorText::of(e));
        m_open.notifyListeners();
    }
}

QCoro::Task<> ChatProvider::discardEmptyCurrentConversationIfNeeded()
{
    if (!m_open.conversation() || !m_open.messages().isEmpty()) co_return;
    if (!m_list.canDiscardEmptyDraft(*m_open.conversation())) co_return;
    // The id is passed by value and copied into the coroutine, so it stays valid when
    // deleteConversation resets the open conversation.
    co_await deleteConversation(m_open.conversation()->id);
}

// ---------------------------------------------------------------- creating

bool ChatProvider::_isReusableEmptyDraft(const ChatConversation &conversation,
                                         const std::optional<QString> &folderId) const
{
    if (!m_list.canDiscardEmptyDraft(conversation)) return false;
    if (conversation.isGroupChat()) return false;
    // Without a requested folder, a draft in any folder will do. With folder "f1" requested, a
    // draft in "f1" matches, but one in "f2" or in no folder does not.
    return !folderId || conversation.folderId == folderId;
}

QCoro::Task<> ChatProvider::createNewConversation(NewConversationArgs args)
{
    // Waits for a creation already in flight, then goes on. If that one left an empty draft open,
    // the check below reuses it instead of adding a second.
    if (_pendingCreate) co_await PendingOperation::wait(_pendingCreate, false);
    std::optional<QString> personaId = args.systemPromptId;
    // An explicitly given prompt id wins; the one selected in the settings is only a fallback.
    if (!personaId && args.settings) personaId = args.settings->selectedSystemPromptId;
    if (m_open.conversation() && m_open.messages().isEmpty() &&
        _isReusableEmptyDraft(*m_open.conversation(), args.folderId)) {
        co_await m_personas.bindDraftPersonaIfNeeded(*m_open.conversation(), personaId);
        co_return;
    }
    auto pending = std::make_shared<PendingOperation>();
    // Registered before the body first suspends, so a call arriving meanwhile finds it.
    _pendingCreate = pending;
    std::exception_ptr failure;
    try {
        co_await _createNewConversationBody(std::move(args));
    } catch (...) {
        // Held back so that the pending operation is cleared and finished first; rethrowing here
        // would leave its waiters without a result.
        failure = std::current_exception();
    }
    // Cleared only if it is still this call's operation, as a later call may have put its own
    // here.
    if (_pendingCreate == pending) _pendingCreate.reset();
    pending->finish(failure);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ChatProvider::createTitledConversation(QString title)
{
    // Named: GCC 12 destroys a braced temporary inside co_await twice.
    NewConversationArgs args;
    args.title = title;
    co_await createNewConversation(args);
}

QCoro::Task<> ChatProvider::_createNewConversationBody(NewConversationArgs args)
{
    if (m_group) m_group->clearManualAskNudge();
    std::optional<QString> personaId = args.systemPromptId;
    if (!personaId && args.settings) personaId = args.settings->selectedSystemPromptId;

    m_open.moveSendToBackground();
    if (m_open.conversation() && m_open.messages().isEmpty() &&
        _isReusableEmptyDraft(*m_open.conversation(), args.folderId)) {
        co_await m_personas.bindDraftPersonaIfNeeded(*m_open.conversation(), personaId);
        m_open.notifyListeners();
        co_return;
    }
    // Removes an empty draft that could not be reused. With folder "f1" requested and a
    // discardable draft open in "f2", that draft is deleted before the new chat is made.
    co_await discardEmptyCurrentConversationIfNeeded();

    json settings = json::object();
    settings[std::string(K::isDraft)] = true;
    // An empty persona id is treated like none: the key is left out.
    if (personaId && !personaId->isEmpty()) settings[std::string(K::systemPromptId)] = personaId->toStdString();
    const Timestamp created = now();
    ChatConversation conversation;
    conversation.id = ChatRules::newConversationId();
    conversation.title = args.title.value_or(QStringLiteral("New Chat"));
    conversation.createdAt = created;
    conversation.updatedAt = created;
    conversation.settings = JsonObject(settings);
    conversation.folderId = args.folderId;

    std::optional<QString> failure;
    bool clash = false;
    try {
        co_await m_open.storeInsertConversation(conversation);
    } catch (const std::exception &e) {
        // A co_await is not allowed inside a catch handler, so the flag carries the clash out to
        // the retry below.
        clash = ChatRules::isUniqueConstraintError(e);
        if (!clash) failure = ErrorText::of(e);
    }
    if (clash) {
        // The id was taken: once more with a fresh one.
        conversation.id = ChatRules::newConversationId();
        try {
            co_await m_open.storeInsertConversation(conversation);
        } catch (const std::exception &e) {
            // A second clash is reported like any other failure; there is no third attempt.
            failure = ErrorText::of(e);
        }
    }
    // The new chat enters the list and becomes the open one only once it is stored. A failure
    // returns normally, so callers learn of it from the error line, not from an exception.
    if (failure) {
        m_open.setError(QStringLiteral("Failed to create conversation: ") + *failure);
        m_open.notifyListeners();
        co_return;
    }
    m_list.putFirst(conversation);
    m_open.conversation() = conversation;
    m_open.messages() = {};
    m_open.setSessionWarm(false);
    m_open.notifyListeners();
}

// ---------------------------------------------------------------- opening

QCoro::Task<> ChatProvider::selectConversation(QString id)
{
    // A repeated request for the same chat shares the running load. A request for a different chat
    // starts its own and takes over both pending fields.
    if (_pendingSelect && _pendingSelectId == id) {
        co_await PendingOperation::wait(_pendingSelect, true);
        co_return;
    }
    // The loading check matters when A is open and B is still loading: choosing A again must go
    // through, although A is still the open conversation.
    if (m_open.conversation() && m_open.conversation()->id == id && !m_list.isLoading()) co_return;
    auto pending = std::make_shared<PendingOperation>();
    _pendingSelect = pending;
    _pendingSelectId = id;
    std::exception_ptr failure;
    try {
        co_await _selectConversationBody(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // If another selection has replaced this one, its operation and id must stay.
    if (_pendingSelect == pending) {
        _pendingSelect.reset();
        _pendingSelectId.reset();
    }
    pending->finish(failure);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ChatProvider::_selectConversationBody(QString id)
{
    if (m_group) m_group->clearManualAskNudge();
    // Only leaving for a different chat discards an empty draft; reloading the same chat must not
    // delete it.
    if (m_open.conversation() && m_open.conversation()->id != id) co_await discardEmptyCurrentConversationIfNeeded();
    m_open.moveSendToBackground();
    m_list.markRead(id);
    m_list.setLoading(true);
    m_open.setError(std::nullopt);
    m_open.notifyListeners();

    try {
        std::optional<ChatConversation> found = conversationById(id);
        if (!found) {
            // The chat may be missing from the list in memory, so the list is reloaded once before
            // the chat is given up.
            co_await loadConversations(true);
            found = conversationById(id);
        }
        if (found) {
            QList<ChatMessage> messages = co_await m_open.storeMessages(id);
            messages = co_await cleanLeftoverPartials(id, std::move(messages));
            // Assigned only after the reads have succeeded. If one throws, the previously open
            // conversation stays, with the error shown.
            m_open.conversation() = found;
            m_open.messages() = std::move(messages);
            // A stored last response id makes the session count as warm; a new chat starts without
            // one.
            m_open.setSessionWarm(found->lastResponseId.has_value());
            // Comes after the messages are assigned, since that assignment would replace a live
            // row added earlier.
            m_liveReply.showRunningReply(id);
        } else {
            m_open.conversation().reset();
            m_open.messages() = {};
            m_open.setSessionWarm(false);
            qWarning().noquote() << QStringLiteral("⚠️ Conversation ") + id +
                                        QStringLiteral(" is no longer available");
        }
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to load conversation: ") + ErrorText::of(e));
    }
    m_list.setLoading(false);
    m_open.notifyListeners();
}

QCoro::Task<QList<ChatMessage>> ChatProvider::cleanLeftoverPartials(QString conversationId, QList<ChatMessage> messages)
{
    // A send that is still running for this conversation owns its partial row.
    bool sendRunsHere = (m_open.sendingConversationId() == conversationId && m_open.isSendingMessage()) ||
                        m_open.backgroundGeneratingConversationId() == conversationId;
    // Covers replies that run for this chat without being the send tracked by the two ids above.
    for (const ReplyPtr &r : m_open.runningReplies()) {
        if (r->conversationId() == conversationId) sendRunsHere = true;
    }
    if (sendRunsHere) co_return messages;
    // The last match wins. For u1, partial_a, u2, partial_b, newest becomes 3: partial_a is
    // deleted and partial_b is kept as a reply if it has text. With no match it stays -1 and the
    // list is returned unchanged.
    qsizetype newest = -1;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (isPartialId(messages[i].id)) newest = i;
    }
    if (newest < 0) co_return messages;

    // The newest partial row is the reply a crash interrupted: it stays as an
    // ordinary reply; older duplicates go.
    QList<ChatMessage> kept;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage &m = messages[i];
        if (!isPartialId(m.id)) {
            kept.append(m);
            continue;
        }
        try {
            // A newest row holding only whitespace has nothing to save and is deleted like the
            // older ones.
            if (i == newest && !m.content.trimmed().isEmpty()) {
                ChatMessage reply = m;
                reply.id = ChatRules::newConversationId();
                // Inserted before the partial row is deleted, so a failed insert leaves the text
                // in the store under its old id.
                co_await m_open.storeInsertMessage(reply, conversationId);
                co_await m_open.storeDeleteMessage(m.id);
                kept.append(reply);
            } else {
                co_await m_open.storeDeleteMessage(m.id);
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "⚠️ Could not clean up partial message: " + ErrorText::of(e);
            // After a failure the newest row is still shown as it was loaded. An older one is left
            // out of the view, and any row still stored is tried again at the next opening.
            if (i == newest) kept.append(m);
        }
    }
    co_return kept;
}

// ---------------------------------------------------------------- saving

QCoro::Task<> ChatProvider::patchCurrentConversationSettings(json patch)
{
    if (!m_open.conversation()) co_return;
    co_await m_list.patchSettings(m_open.conversation()->id, std::move(patch));
}

bool ChatProvider::hasSettingOverrides() const
{
    if (!m_open.conversation()) return false;
    const json &map = m_open.conversation()->settings.json();
    // One override key present in the chat's own map is enough; its value is not compared with the
    // global settings.
    for (std::string_view key : K::settingOverrideKeys()) {
        if (K::containsKey(map, key)) return true;
    }
    return false;
}
