// The conversation list, the open conversation and their upkeep: loading,
// drafts, creating, opening, saving and deleting conversations.
#include "providers/ChatProvider.h"
#include "providers/chat/ChatRules.h"

#include "premium/AnalyticsService.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/PendingOperation.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "services/icloud/ICloudSyncService.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/ErrorText.h"

#include <QDebug>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{

// A conversation's updated time never moves back, even when the clock does.
Timestamp laterOf(const Timestamp &now, const Timestamp &previous)
{
    // With now at 900 and previous at 1000 the answer is 1000.
    return now < previous ? previous : now;
}

// The prefix marks the row of a reply still being written. cleanLeftoverPartials sorts out those
// that outlive their send.
bool isPartialId(const QString &id)
{
    return id.startsWith(QLatin1String("partial_"));
}

} // namespace

// ---------------------------------------------------------------- list upkeep

QList<ChatConversation> ChatProvider::listedConversations() const
{
    // _conversations also holds drafts; they are left out here, so the widget and the preview
    // reads do not see them.
    QList<ChatConversation> out;
    for (const ChatConversation &c : _conversations) {
        if (!K::isTrue(c.settings.json(), K::isDraft)) out.append(c);
    }
    return out;
}

// Gives a copy, so the caller can keep it across a co_await while the list itself is replaced or
// reordered.
std::optional<ChatConversation> ChatProvider::conversationById(const QString &id) const
{
    for (const ChatConversation &c : _conversations) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

// The open copy goes before the listed one, and it is found even when the list does not hold it.
std::optional<ChatConversation> ChatProvider::knownConversation(const QString &id) const
{
    if (m_open.conversation() && m_open.conversation()->id == id) return m_open.conversation();
    return conversationById(id);
}

// Goes by the draft flag alone and does not look at messages. _pruneEmptyDraftConversations asks
// the store for those before it deletes.
bool ChatRules::isEmptyDraftConversation(const ChatConversation &conversation)
{
    return K::isTrue(conversation.settings.json(), K::isDraft);
}

// Order counts: the same conversations in another order are a different list. Settings are not
// compared, so a silent load that brings just new settings takes them over without a notification.
bool ChatRules::sameConversationList(const QList<ChatConversation> &a, const QList<ChatConversation> &b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].title != b[i].title || a[i].folderId != b[i].folderId ||
            a[i].updatedAt.millisecondsSinceEpoch() != b[i].updatedAt.millisecondsSinceEpoch()) {
            return false;
        }
    }
    return true;
}

// A flagged draft may already have a send running, in front or in the background. Deleting it then
// would remove the conversation its reply is stored into, so both cases are refused.
bool ChatProvider::_canDiscardEmptyDraft(const ChatConversation &conversation) const
{
    if (!K::isTrue(conversation.settings.json(), K::isDraft)) return false;
    if (m_open.backgroundGeneratingConversationId() == conversation.id) return false;
    if (m_open.isSendingMessage() && m_open.sendingConversationId() == conversation.id) return false;
    return true;
}

// A silent load leaves the loading flag and the earlier error alone, and it notifies just when the
// list differs or the load fails. A caller that set _isLoading itself, as _selectConversationBody
// does, therefore keeps it through a silent load.
QCoro::Task<> ChatProvider::loadConversations(bool silent)
{
    if (!silent) {
        _isLoading = true;
        m_open.setError(std::nullopt);
        m_open.notifyListeners();
    }
    try {
        QList<ChatConversation> list = co_await m_open.storeAllConversations();
        // Compared before the move below replaces the old list; afterwards there would be nothing
        // left to compare with.
        const bool same = ChatRules::sameConversationList(_conversations, list);
        _conversations = std::move(list);
        co_await _pruneEmptyDraftConversations();
        WidgetDataService::updateRecentConversations(listedConversations()); // not waited for
        // Started without co_await, so the list does not wait for previews. The task notifies by
        // itself when one changes.
        refreshAssistantPreviews();
        if (silent && same) co_return;
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to load conversations: ") + ErrorText::of(e));
    }
    if (!silent) _isLoading = false;
    m_open.notifyListeners();
}

QCoro::Task<> ChatProvider::_pruneEmptyDraftConversations()
{
    // The loop waits for the store and removes entries from _conversations, so it walks a copy;
    // iterating the live list would leave its iterators invalid.
    const QList<ChatConversation> snapshot = _conversations;
    for (const ChatConversation &c : snapshot) {
        if (!_canDiscardEmptyDraft(c)) continue;
        // The open draft stays although it is empty. discardEmptyCurrentConversationIfNeeded deals
        // with it when the user moves on.
        if (m_open.conversation() && m_open.conversation()->id == c.id) continue;
        // The flag is no proof of emptiness: a draft with stored messages is kept.
        const QList<ChatMessage> stored = co_await m_open.storeMessages(c.id);
        if (!stored.isEmpty()) continue;
        // The store comes first. If it throws, the entry stays in the list and loadConversations
        // reports the error.
        co_await m_open.storeDeleteConversation(c.id);
        if (m_icloudSync) m_icloudSync->forgetConversation(c.id);
        _conversations.removeIf([&c](const ChatConversation &x) { return x.id == c.id; });
    }
}

QCoro::Task<> ChatProvider::refreshOpenChatFromStore()
{
    // While a send runs or a load is under way, the messages in memory may be ahead of the stored
    // ones, and reading them back would overwrite the live state.
    if (!m_open.conversation() || m_open.isSendingMessage() || m_open.backgroundGeneratingConversationId() ||
        _isLoading)
        co_return;
    const QString id = m_open.conversation()->id;
    try {
        // The conversation comes from the list in memory and just the messages from the store, so
        // a changed title shows up here after loadConversations has brought it in.
        const std::optional<ChatConversation> listed = conversationById(id);
        if (!listed) co_return;
        const QList<ChatMessage> loaded = co_await m_open.storeMessages(id);
        // The same conditions again, because during the wait the user may have opened another chat
        // or sent a message. Without this the loaded messages could land in the wrong chat.
        if (!m_open.conversation() || m_open.conversation()->id != id || m_open.isSendingMessage() ||
            m_open.backgroundGeneratingConversationId()) {
            co_return;
        }
        // Goes by number, order, id and content. When these agree nothing is assigned and the
        // screen is not told to redraw.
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

// Without ids the first 40 listed conversations are asked for: of 55, the last 15 keep whatever
// preview they had. Given ids are used as they are, with no limit.
QCoro::Task<> ChatProvider::refreshAssistantPreviews(std::optional<QStringList> ids)
{
    QStringList wanted;
    if (ids) {
        wanted = *ids;
    } else {
        const QList<ChatConversation> listed = listedConversations();
        for (qsizetype i = 0; i < listed.size() && i < 40; ++i)
            wanted.append(listed[i].id);
    }
    // Callers may not wait for this task, so the provider can be gone when the read returns. An
    // expired token means that no member may be touched any more.
    const std::weak_ptr<int> alive = m_lifeToken;
    // One read for the whole list; a conversation whose preview fails is left
    // out of the answer and keeps the preview it had.
    QHash<QString, std::optional<QString>> previews;
    try {
        previews = co_await m_open.storeLastAssistantPreviews(wanted);
    } catch (const std::exception &) {
    }
    if (alive.expired()) co_return;
    bool anyChanged = false;
    for (const QString &id : wanted) {
        const auto found = previews.constFind(id);
        if (found == previews.cend()) continue;
        // value() gives an empty optional for an unknown id, which equals a preview found to be
        // empty. The contains() check tells the two apart, so an empty answer is stored once too.
        if (!_assistantPreviews.contains(id) || _assistantPreviews.value(id) != *found) {
            _assistantPreviews.insert(id, *found);
            anyChanged = true;
        }
    }
    if (anyChanged) m_open.notifyListeners();
}

// The id is taken by value: discardEmptyCurrentConversationIfNeeded passes the id of the open
// conversation, which is reset further down while the id is still needed.
QCoro::Task<> ChatProvider::deleteConversation(QString id)
{
    try {
        // Memory changes after the store has agreed. If the delete throws, the list, the open chat
        // and the previews stay as they were and the error is shown.
        co_await m_open.storeDeleteConversation(id);
        if (m_icloudSync) m_icloudSync->forgetConversation(id);
        // Sent while the conversation is still in the list, so a directly connected slot can still
        // look it up.
        Q_EMIT conversationDeleted(id);
        _conversations.removeIf([&id](const ChatConversation &c) { return c.id == id; });
        if (m_open.conversation() && m_open.conversation()->id == id) {
            m_open.conversation().reset();
            m_open.messages() = {};
        }
        _assistantPreviews.remove(id);
        _unreadConversationIds.remove(id);
        m_open.notifyListeners();
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to delete conversation: ") + ErrorText::of(e));
        m_open.notifyListeners();
    }
}

// Acts when the open chat has no messages in memory, carries the draft flag and has no send
// running. Otherwise it returns without touching anything.
QCoro::Task<> ChatProvider::discardEmptyCurrentConversationIfNeeded()
{
    if (!m_open.conversation() || !m_open.messages().isEmpty()) co_return;
    if (!_canDiscardEmptyDraft(*m_open.conversation())) co_return;
    co_await deleteConversation(m_open.conversation()->id);
}

// Writes the given conversation to the store with the new settings, but in memory it swaps the
// settings alone. A title or time that changed in memory during the wait is thus kept there. A
// store failure goes to the caller, and no listener is notified here.
QCoro::Task<> ChatProvider::_saveConversationSettings(ChatConversation conversation, json settings, bool isOpen)
{
    ChatConversation updated = conversation;
    updated.settings = JsonObject(settings);
    co_await m_open.storeUpdateConversation(updated);
    if (isOpen && m_open.conversation() && m_open.conversation()->id == updated.id) {
        // Starts from the open conversation as it is now, not from the copy passed in, which may
        // be older.
        ChatConversation open = *m_open.conversation();
        open.settings = updated.settings;
        m_open.conversation() = open;
        _syncConversationInList(open);
    } else {
        for (ChatConversation &c : _conversations) {
            if (c.id == updated.id) {
                c.settings = updated.settings;
                break;
            }
        }
    }
}

// Keeps the entry's place and does nothing for an unknown id, unlike putConversationFirst, which
// also adds.
void ChatProvider::replaceInList(const ChatConversation &conversation)
{
    for (ChatConversation &c : _conversations) {
        if (c.id == conversation.id) {
            c = conversation;
            return;
        }
    }
}

void ChatProvider::putConversationFirst(const ChatConversation &conversation)
{
    // Removing by id first prevents a duplicate. The argument must not refer to an element of
    // _conversations, as that element is destroyed here before it is prepended.
    _conversations.removeIf([&conversation](const ChatConversation &c) { return c.id == conversation.id; });
    _conversations.prepend(conversation);
}

// An unknown conversation goes to the front, and so does one that became newer than its listed
// copy. With listed time 400 at index 3, an update at 500 moves it to index 0, while one at 400
// replaces it at index 3.
void ChatProvider::_syncConversationInList(const ChatConversation &conversation)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < _conversations.size(); ++i) {
        if (_conversations[i].id == conversation.id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        _conversations.prepend(conversation);
        return;
    }
    if (index > 0 && _conversations[index].updatedAt < conversation.updatedAt) {
        _conversations.removeAt(index);
        _conversations.prepend(conversation);
        return;
    }
    _conversations[index] = conversation;
}

// ---------------------------------------------------------------- creating

bool ChatProvider::_isReusableEmptyDraft(const ChatConversation &conversation,
                                         const std::optional<QString> &folderId) const
{
    // A request without a folder accepts a draft from any folder; a request for folder "b" refuses
    // a draft in folder "a". Group chats are never reused.
    if (!_canDiscardEmptyDraft(conversation)) return false;
    if (conversation.isGroupChat()) return false;
    return !folderId || conversation.folderId == folderId;
}

// Must run while m_open still holds the chat being left, since it copies that chat's messages and
// session state into its replies. Both creating and opening call it before they replace the open
// conversation.
void ChatProvider::moveSendToBackground()
{
    // The replies of the chat being left keep what they read their history
    // from (a stopped one still running too).
    for (const ReplyPtr &r : m_open.runningReplies()) {
        if (m_open.isOpen(*r)) r->away = ReplySession::AwayChat{m_open.messages(), m_open.sessionWarm()};
    }
    if (!m_open.isSendingMessage()) return;
    // The sending id has priority, and the open conversation stands in when none is set. From here
    // on _canDiscardEmptyDraft protects this chat through its background id.
    m_open.setBackgroundGeneratingConversationId(m_open.sendingConversationId() ? m_open.sendingConversationId()
                                                 : m_open.conversation()
                                                     ? std::optional<QString>(m_open.conversation()->id)
                                                     : std::nullopt);
    m_open.setSendingMessage(false);
    // The reply goes on storing into its own conversation, unseen; its status,
    // progress and reasoning leave the screen with it.
    for (const ReplyPtr &r : m_open.runningReplies()) {
        r->setForeground(false);
    }
    m_open.setStreamingStatus(std::nullopt);
    m_open.setOwnProgress(std::nullopt);
}

// Calls made in quick succession share one draft: the second waits for the first, then finds the
// new empty draft open and merely binds its persona to it.
QCoro::Task<> ChatProvider::createNewConversation(NewConversationArgs args)
{
    if (_pendingCreate) co_await PendingOperation::wait(_pendingCreate, false);
    // An explicitly given prompt id wins over the one selected in the settings.
    std::optional<QString> personaId = args.systemPromptId;
    if (!personaId && args.settings) personaId = args.settings->selectedSystemPromptId;
    if (m_open.conversation() && m_open.messages().isEmpty() &&
        _isReusableEmptyDraft(*m_open.conversation(), args.folderId)) {
        co_await m_personas.bindDraftPersonaIfNeeded(*m_open.conversation(), personaId);
        co_return;
    }
    auto pending = std::make_shared<PendingOperation>();
    _pendingCreate = pending;
    // The failure is held back so that the clean-up below runs first. Thrown straight away, it
    // would leave _pendingCreate set and later callers waiting on an operation that never
    // finishes.
    std::exception_ptr failure;
    try {
        co_await _createNewConversationBody(std::move(args));
    } catch (...) {
        failure = std::current_exception();
    }
    // Several waiters may have gone on together, each setting its own operation, so a call clears
    // the field just when it still holds its own.
    if (_pendingCreate == pending) _pendingCreate.reset();
    pending->finish(failure);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ChatProvider::_createNewConversationBody(NewConversationArgs args)
{
    if (m_group) m_group->clearManualAskNudge();
    std::optional<QString> personaId = args.systemPromptId;
    if (!personaId && args.settings) personaId = args.settings->selectedSystemPromptId;

    moveSendToBackground();
    // A draft whose send was just moved away is not reused, because it now counts as the
    // background conversation.
    if (m_open.conversation() && m_open.messages().isEmpty() &&
        _isReusableEmptyDraft(*m_open.conversation(), args.folderId)) {
        co_await m_personas.bindDraftPersonaIfNeeded(*m_open.conversation(), personaId);
        m_open.notifyListeners();
        co_return;
    }
    // An open draft that did not fit, for example one in another folder, is deleted here instead
    // of being left behind.
    co_await discardEmptyCurrentConversationIfNeeded();

    json settings = json::object();
    // The flag keeps the new chat out of listedConversations until _clearDraftFlagIfNeeded takes
    // it off.
    settings[std::string(K::isDraft)] = true;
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
    // C++ allows no co_await inside a catch block, so the handler just notes the clash and the
    // second insert runs after it.
    bool clash = false;
    try {
        co_await m_open.storeInsertConversation(conversation);
    } catch (const std::exception &e) {
        clash = ChatRules::isUniqueConstraintError(e);
        if (!clash) failure = ErrorText::of(e);
    }
    if (clash) {
        // The id was taken: once more with a fresh one.
        conversation.id = ChatRules::newConversationId();
        try {
            co_await m_open.storeInsertConversation(conversation);
        } catch (const std::exception &e) {
            failure = ErrorText::of(e);
        }
    }
    // A failure is shown as an error and not thrown, so createNewConversation ends normally. A
    // second clash counts as a failure too; there is no third try.
    if (failure) {
        m_open.setError(QStringLiteral("Failed to create conversation: ") + *failure);
        m_open.notifyListeners();
        co_return;
    }
    // List and open chat change once the row is stored, so no conversation appears that the store
    // does not have.
    _conversations.prepend(conversation);
    m_open.conversation() = conversation;
    m_open.messages() = {};
    m_open.setSessionWarm(false);
    m_open.notifyListeners();
}

// Turns a draft into a listed conversation. A repeated call finds the flag gone and returns, so
// the conversation is counted and stored once. If the store throws, the flag stays in memory and
// nothing is counted.
QCoro::Task<> ChatProvider::_clearDraftFlagIfNeeded(QString conversationId)
{
    std::optional<ChatConversation> conversation;
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        conversation = m_open.conversation();
    } else {
        conversation = conversationById(conversationId);
    }
    if (!conversation || !K::isTrue(conversation->settings.json(), K::isDraft)) co_return;
    ChatConversation updated = *conversation;
    updated.settings = JsonObject(K::without(conversation->settings.json(), K::isDraft));
    updated.updatedAt = laterOf(now(), conversation->updatedAt);
    const std::weak_ptr<int> alive = m_lifeToken;
    co_await m_open.storeUpdateConversation(updated);
    if (alive.expired()) co_return;
    // Counted once it holds a message: every start opens an empty draft, and
    // drafts that are left empty and thrown away are no conversations at all.
    AnalyticsService::instance().recordConversation();
    replaceInList(updated);
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    WidgetDataService::updateRecentConversations(listedConversations()); // not waited for
    m_open.notifyListeners();
}

// ---------------------------------------------------------------- opening

QCoro::Task<> ChatProvider::selectConversation(QString id)
{
    // A second request for the same id joins the one under way instead of loading twice. A request
    // for another id does not wait and runs beside it.
    if (_pendingSelect && _pendingSelectId == id) {
        co_await PendingOperation::wait(_pendingSelect, true);
        co_return;
    }
    if (m_open.conversation() && m_open.conversation()->id == id && !_isLoading) co_return;
    auto pending = std::make_shared<PendingOperation>();
    _pendingSelect = pending;
    _pendingSelectId = id;
    std::exception_ptr failure;
    try {
        co_await _selectConversationBody(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // If chat B was chosen while A was loading, the fields belong to B by now. A's end must leave
    // them, or a further request for B could not join it.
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
    // Comes before the new chat is loaded, as it works on the open one. The id check keeps an
    // empty draft from being deleted when that same draft is being opened.
    if (m_open.conversation() && m_open.conversation()->id != id) co_await discardEmptyCurrentConversationIfNeeded();
    moveSendToBackground();
    _unreadConversationIds.remove(id);
    _isLoading = true;
    m_open.setError(std::nullopt);
    m_open.notifyListeners();

    try {
        std::optional<ChatConversation> found = conversationById(id);
        if (!found) {
            // The list may lack a conversation the store has, so it is read again once. The load
            // is silent, which keeps _isLoading set until the end of this method.
            co_await loadConversations(true);
            found = conversationById(id);
        }
        if (found) {
            // The messages are fetched and tidied before m_open changes, so the conversation and
            // its messages are swapped without a wait between them.
            QList<ChatMessage> messages = co_await m_open.storeMessages(id);
            messages = co_await cleanLeftoverPartials(id, std::move(messages));
            m_open.conversation() = found;
            m_open.messages() = std::move(messages);
            m_open.setSessionWarm(found->lastResponseId.has_value());
            m_liveReply.showRunningReply(id);
        } else {
            // Gone from the store as well: the screen is left with no open chat, and this is
            // logged without setting an error.
            m_open.conversation().reset();
            m_open.messages() = {};
            m_open.setSessionWarm(false);
            qWarning().noquote() << QStringLiteral("⚠️ Conversation ") + id +
                                        QStringLiteral(" is no longer available");
        }
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to load conversation: ") + ErrorText::of(e));
    }
    _isLoading = false;
    m_open.notifyListeners();
}

// Given rows a, partial_1 and partial_2, partial_1 is deleted and partial_2 is stored under a new
// id, so the answer is a and the new row. If partial_2 holds just white space it is deleted as
// well and a alone remains.
QCoro::Task<QList<ChatMessage>> ChatProvider::cleanLeftoverPartials(QString conversationId, QList<ChatMessage> messages)
{
    // A send that is still running for this conversation owns its partial row.
    bool sendRunsHere = (m_open.sendingConversationId() == conversationId && m_open.isSendingMessage()) ||
                        m_open.backgroundGeneratingConversationId() == conversationId;
    for (const ReplyPtr &r : m_open.runningReplies()) {
        if (r->conversationId() == conversationId) sendRunsHere = true;
    }
    if (sendRunsHere) co_return messages;
    qsizetype newest = -1;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // No break here: the last match wins, which takes the rows to be in order from oldest to
        // newest.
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
            if (i == newest && !m.content.trimmed().isEmpty()) {
                ChatMessage reply = m;
                reply.id = ChatRules::newConversationId();
                // Insert first, then delete: a failure between the two leaves the reply stored
                // twice, not lost.
                co_await m_open.storeInsertMessage(reply, conversationId);
                co_await m_open.storeDeleteMessage(m.id);
                kept.append(reply);
            } else {
                co_await m_open.storeDeleteMessage(m.id);
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "⚠️ Could not clean up partial message: " + ErrorText::of(e);
            // The newest partial stays visible under its old id when it could not be converted. An
            // older one is hidden though its row may remain, and the next opening tries again.
            if (i == newest) kept.append(m);
        }
    }
    co_return kept;
}

// ---------------------------------------------------------------- saving

QCoro::Task<> ChatProvider::updateConversation(ChatConversation conversation)
{
    ChatConversation updated = conversation;
    const std::optional<ChatConversation> listed = conversationById(conversation.id);
    // The latest of three times wins: with now at 100, the given copy at 120 and the listed one at
    // 150, the result is 150. A caller holding an old copy cannot move the chat back in time.
    updated.updatedAt =
        laterOf(now(), listed ? laterOf(conversation.updatedAt, listed->updatedAt) : conversation.updatedAt);
    try {
        co_await m_open.storeUpdateConversation(updated);
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to update conversation: ") + ErrorText::of(e));
        m_open.notifyListeners();
        co_return;
    }
    replaceInList(updated);
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    m_open.notifyListeners();
}

// Replaces the settings as a whole, so a key missing from the argument is dropped;
// patchConversationSettings keeps it. Anything but an object counts as empty settings.
QCoro::Task<> ChatProvider::updateChatSettings(json settings)
{
    if (!m_open.conversation()) co_return;
    if (!settings.is_object()) settings = json::object();
    // Refers into the open conversation, which may be replaced during the wait below, so it must
    // not be used after that.
    const json &old = m_open.conversation()->settings.json();
    auto valueOf = [](const json &map, std::string_view key) {
        auto it = map.find(std::string(key));
        return it == map.end() ? json() : *it;
    };
    // A missing key and a key holding null both read as null here, so presence is compared
    // separately. Going from no systemPrompt to a null one therefore counts as a change.
    const bool instructionsChanged =
        valueOf(settings, K::systemPromptId) != valueOf(old, K::systemPromptId) ||
        valueOf(settings, K::systemPrompt) != valueOf(old, K::systemPrompt) ||
        K::containsKey(settings, K::systemPromptId) != K::containsKey(old, K::systemPromptId) ||
        K::containsKey(settings, K::systemPrompt) != K::containsKey(old, K::systemPrompt);
    ChatConversation updated = *m_open.conversation();
    updated.settings = JsonObject(settings);
    updated.updatedAt = laterOf(now(), m_open.conversation()->updatedAt);
    // The last response was given under the old instructions, so the chat must not go on from it.
    if (instructionsChanged) updated.lastResponseId.reset();
    const QString id = updated.id;
    co_await m_open.storeUpdateConversation(updated);
    if (instructionsChanged) m_open.setSessionWarm(false);
    if (m_open.conversation() && m_open.conversation()->id == id) m_open.conversation() = updated;
    replaceInList(updated);
    m_open.notifyListeners();
}

QCoro::Task<> ChatProvider::patchCurrentConversationSettings(json patch)
{
    if (!m_open.conversation()) co_return;
    co_await patchConversationSettings(m_open.conversation()->id, std::move(patch));
}

// Merges key by key at the top level: {a:1, b:2} patched with {b:3} gives {a:1, b:3}. A nested
// object is replaced whole, and a null is stored as null, so no key can be removed this way. An
// unknown id is ignored.
QCoro::Task<> ChatProvider::patchConversationSettings(QString conversationId, json patch)
{
    std::optional<ChatConversation> conversation;
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        conversation = m_open.conversation();
    } else {
        conversation = conversationById(conversationId);
    }
    if (!conversation) co_return;
    json merged = conversation->settings.json();
    if (patch.is_object()) {
        for (auto it = patch.begin(); it != patch.end(); ++it)
            merged[it.key()] = it.value();
    }
    ChatConversation updated = *conversation;
    updated.settings = JsonObject(merged);
    updated.updatedAt = laterOf(now(), conversation->updatedAt);
    co_await m_open.storeUpdateConversation(updated);
    if (m_open.conversation() && m_open.conversation()->id == conversationId) m_open.conversation() = updated;
    replaceInList(updated);
    m_open.notifyListeners();
}

// A key counts by being there, whatever its value, even null.
bool ChatProvider::hasSettingOverrides() const
{
    if (!m_open.conversation()) return false;
    const json &map = m_open.conversation()->settings.json();
    for (std::string_view key : K::settingOverrideKeys()) {
        if (K::containsKey(map, key)) return true;
    }
    return false;
}

// Stores the conversation exactly as given: it neither sets the updated time nor notifies, and a
// store failure reaches the caller. The list entry may move to the front when its time is newer.
QCoro::Task<> ChatProvider::_saveOpenConversation(ChatConversation updated)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    co_await m_open.storeUpdateConversation(updated);
    if (alive.expired()) co_return;
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    _syncConversationInList(updated);
}
