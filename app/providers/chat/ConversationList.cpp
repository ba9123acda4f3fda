// The conversation list and its upkeep: loading, the unread marks and reply
// previews, and the saves that keep the list and the open chat the same.
#include "providers/chat/ConversationList.h"

#include "providers/chat/ChatRules.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/OpenChat.h"
#include "services/analytics/AnalyticsService.h"
#include "services/icloud/ICloudSyncService.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/ErrorText.h"

#include <QVariantMap>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{

// A conversation's updated time never moves back, even when the clock does.
Timestamp laterOfTimes(const Timestamp &now, const Timestamp &previous)
{
    // With 12:00 stored and the clock set back to 11:30 the result is 12:00, and it stays so until
    // the clock has passed 12:00.
    return now < previous ? previous : now;
}

} // namespace

// Looks at the flag alone and not at messages. pruneEmptyDrafts therefore asks the store before it
// deletes a draft.
bool ChatRules::isEmptyDraftConversation(const ChatConversation &conversation)
{
    return K::isTrue(conversation.settings.json(), K::isDraft);
}

// Lets a silent load decide whether to notify. Order counts, so the same chats in another order
// are a difference; settings and message ids are not compared, so a change in those alone passes
// as the same.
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

// ---------------------------------------------------------------- the list

QList<ChatConversation> ConversationList::listed() const
{
    QList<ChatConversation> out;
    for (const ChatConversation &c : m_conversations) {
        if (!K::isTrue(c.settings.json(), K::isDraft)) out.append(c);
    }
    return out;
}

// Returns a copy, so changes to it reach the list only when it is handed back through replace,
// putFirst or sync.
std::optional<ChatConversation> ConversationList::byId(const QString &id) const
{
    for (const ChatConversation &c : m_conversations) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

std::optional<ChatConversation> ConversationList::known(const QString &id) const
{
    if (m_open.conversation() && m_open.conversation()->id == id) return m_open.conversation();
    return byId(id);
}

// Every row has the same keys with plain values: a chat without a folder or preview gets an empty
// string there, not a missing key.
QVariantList ConversationList::forQml() const
{
    QVariantList out;
    for (const ChatConversation &c : listed()) {
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("title"), c.title},
                               {QStringLiteral("updatedAt"), c.updatedAt.toIso8601()},
                               {QStringLiteral("folderId"), c.folderId.value_or(QString())},
                               {QStringLiteral("unread"), m_unread.contains(c.id)},
                               {QStringLiteral("preview"), m_previews.value(c.id).value_or(QString())}});
    }
    return out;
}

// ---------------------------------------------------------------- upkeep

void ConversationList::replace(const ChatConversation &conversation)
{
    // Keeps the entry's position and does nothing when the id is not listed; use putFirst or sync
    // where the conversation may be new.
    for (ChatConversation &c : m_conversations) {
        if (c.id == conversation.id) {
            c = conversation;
            return;
        }
    }
}

// Removing first keeps one entry per id. The argument must not be an element of m_conversations
// itself, because the removal would destroy it before the prepend reads it.
void ConversationList::putFirst(const ChatConversation &conversation)
{
    m_conversations.removeIf([&conversation](const ChatConversation &c) { return c.id == conversation.id; });
    m_conversations.prepend(conversation);
}

// Position follows the updated time. In a list A, B, C, saving C with a later time makes it first,
// while saving it with the same time rewrites it in third place. An unknown id goes to the top.
void ConversationList::sync(const ChatConversation &conversation)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations[i].id == conversation.id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        m_conversations.prepend(conversation);
        return;
    }
    if (index > 0 && m_conversations[index].updatedAt < conversation.updatedAt) {
        m_conversations.removeAt(index);
        m_conversations.prepend(conversation);
        return;
    }
    m_conversations[index] = conversation;
}

// Clears the mark and preview along with the entry, so nothing stays behind under an id that is
// gone. The open chat's record is not touched.
void ConversationList::forget(const QString &id)
{
    m_conversations.removeIf([&id](const ChatConversation &c) { return c.id == id; });
    m_previews.remove(id);
    m_unread.remove(id);
}

bool ConversationList::canDiscardEmptyDraft(const ChatConversation &conversation) const
{
    if (!K::isTrue(conversation.settings.json(), K::isDraft)) return false;
    // These two checks protect a draft whose message or reply is still under way: its flag may be
    // set and its store empty, yet deleting it would take the conversation away from the running
    // work.
    if (m_open.backgroundGeneratingConversationId() == conversation.id) return false;
    if (m_open.isSendingMessage() && m_open.sendingConversationId() == conversation.id) return false;
    return true;
}

// An exception from reading or pruning becomes the error text, and listeners are then told even in
// a silent load. A silent load that finds the same list returns before the notification.
QCoro::Task<> ConversationList::load(bool silent)
{
    if (!silent) {
        m_isLoading = true;
        m_open.setError(std::nullopt);
        m_open.notifyListeners();
    }
    try {
        QList<ChatConversation> list = co_await m_open.storeAllConversations();
        // Must come before the move, which overwrites the old list that is compared here.
        const bool same = ChatRules::sameConversationList(m_conversations, list);
        m_conversations = std::move(list);
        co_await pruneEmptyDrafts();
        WidgetDataService::updateRecentConversations(listed()); // not waited for
        // Not awaited, so the list appears without waiting for the previews; the call notifies by
        // itself once one has changed.
        refreshAssistantPreviews();
        if (silent && same) co_return;
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to load conversations: ") + ErrorText::of(e));
    }
    // A silent load did not set the flag, so it leaves it alone in case another load is still
    // running.
    if (!silent) m_isLoading = false;
    m_open.notifyListeners();
}

QCoro::Task<> ConversationList::pruneEmptyDrafts()
{
    // The loop runs over a copy, since m_conversations is changed below and may also change during
    // the awaits.
    const QList<ChatConversation> snapshot = m_conversations;
    for (const ChatConversation &c : snapshot) {
        if (!canDiscardEmptyDraft(c)) continue;
        // The open chat stays even if it is an empty draft, or the screen would be left with a
        // deleted conversation.
        if (m_open.conversation() && m_open.conversation()->id == c.id) continue;
        const QList<ChatMessage> stored = co_await m_open.storeMessages(c.id);
        // The flag is not proof enough: a draft that has messages in the store is kept.
        if (!stored.isEmpty()) continue;
        co_await m_open.storeDeleteConversation(c.id);
        if (m_icloudSync) m_icloudSync->forgetConversation(c.id);
        m_conversations.removeIf([&c](const ChatConversation &x) { return x.id == c.id; });
    }
}

QCoro::Task<> ConversationList::refreshAssistantPreviews(std::optional<QStringList> ids)
{
    // Without ids the first 40 listed chats are read; of 55, the last 15 keep whatever preview
    // they have. Ids passed in are used as they are, without that limit.
    QStringList wanted;
    if (ids) {
        wanted = *ids;
    } else {
        const QList<ChatConversation> shown = listed();
        for (qsizetype i = 0; i < shown.size() && i < 40; ++i)
            wanted.append(shown[i].id);
    }
    // Held weakly across the read and tested right after it, so that an expired token ends the
    // coroutine before it touches a member.
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    // One read for the whole list; a conversation whose preview fails is left
    // out of the answer and keeps the preview it had.
    QHash<QString, std::optional<QString>> previews;
    // A failed read leaves the map empty, so the loop below finds nothing to change and the old
    // previews stay.
    try {
        previews = co_await m_open.storeLastAssistantPreviews(wanted);
    } catch (const std::exception &) {
    }
    if (alive.expired()) co_return;
    bool anyChanged = false;
    for (const QString &id : wanted) {
        const auto found = previews.constFind(id);
        if (found == previews.cend()) continue;
        // The contains test is needed because value() gives nullopt for an unknown id as well;
        // without it a first answer of "no preview" would look unchanged and not be recorded.
        if (!m_previews.contains(id) || m_previews.value(id) != *found) {
            m_previews.insert(id, *found);
            anyChanged = true;
        }
    }
    if (anyChanged) m_open.notifyListeners();
}

// ---------------------------------------------------------------- saving

QCoro::Task<> ConversationList::saveSettings(ChatConversation conversation, json settings, bool isOpen)
{
    // The updated time stays as passed, unlike in patchSettings, so saving settings here does not
    // by itself make the chat newer.
    ChatConversation updated = conversation;
    updated.settings = JsonObject(settings);
    co_await m_open.storeUpdateConversation(updated);
    if (isOpen && m_open.conversation() && m_open.conversation()->id == updated.id) {
        // Only the settings are carried into the current record, because its other fields may have
        // changed during the await and the passed copy would undo that. The list branch does the
        // same.
        ChatConversation open = *m_open.conversation();
        open.settings = updated.settings;
        m_open.conversation() = open;
        sync(open);
    } else {
        for (ChatConversation &c : m_conversations) {
            if (c.id == updated.id) {
                c.settings = updated.settings;
                break;
            }
        }
    }
}

// Turns a draft into an ordinary conversation. Once the flag is gone a further call returns early,
// so the conversation is not counted again.
QCoro::Task<> ConversationList::clearDraftFlagIfNeeded(QString conversationId)
{
    std::optional<ChatConversation> conversation;
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        conversation = m_open.conversation();
    } else {
        conversation = byId(conversationId);
    }
    if (!conversation || !K::isTrue(conversation->settings.json(), K::isDraft)) co_return;
    ChatConversation updated = *conversation;
    updated.settings = JsonObject(K::without(conversation->settings.json(), K::isDraft));
    updated.updatedAt = laterOfTimes(m_clock.now(), conversation->updatedAt);
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    co_await m_open.storeUpdateConversation(updated);
    if (alive.expired()) co_return;
    // Counted once it holds a message: every start opens an empty draft, and
    // drafts that are left empty and thrown away are no conversations at all.
    AnalyticsService::instance().recordConversation();
    // The list needs the copy without the flag before listed() is read below, or the widgets would
    // still leave this chat out.
    replace(updated);
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    WidgetDataService::updateRecentConversations(listed()); // not waited for
    m_open.notifyListeners();
}

// Memory changes only after the store has succeeded. A failed store is reported as error text
// here, whereas the other saves let the exception reach their caller.
QCoro::Task<> ConversationList::update(ChatConversation conversation)
{
    ChatConversation updated = conversation;
    const std::optional<ChatConversation> inList = byId(conversation.id);
    // Takes the latest of three times: with the clock at 100, the passed copy at 90 and the listed
    // one at 110, the result is 110.
    updated.updatedAt = laterOfTimes(m_clock.now(), inList ? laterOfTimes(conversation.updatedAt, inList->updatedAt)
                                                           : conversation.updatedAt);
    try {
        co_await m_open.storeUpdateConversation(updated);
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to update conversation: ") + ErrorText::of(e));
        m_open.notifyListeners();
        co_return;
    }
    replace(updated);
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    m_open.notifyListeners();
}

// Replaces the whole settings map of the open chat, so keys absent from the argument are gone
// afterwards; patchSettings is the one that merges.
QCoro::Task<> ConversationList::updateOpenChatSettings(json settings)
{
    if (!m_open.conversation()) co_return;
    if (!settings.is_object()) settings = json::object();
    // A reference into the open record, so it may be used only before the await below, after which
    // the record can be replaced.
    const json &old = m_open.conversation()->settings.json();
    auto valueOf = [](const json &map, std::string_view key) {
        auto it = map.find(std::string(key));
        return it == map.end() ? json() : *it;
    };
    // valueOf gives null both for a missing key and for a stored null, so the containsKey tests
    // are what tells these apart: going from no systemPrompt to a null one counts as a change.
    const bool instructionsChanged =
        valueOf(settings, K::systemPromptId) != valueOf(old, K::systemPromptId) ||
        valueOf(settings, K::systemPrompt) != valueOf(old, K::systemPrompt) ||
        K::containsKey(settings, K::systemPromptId) != K::containsKey(old, K::systemPromptId) ||
        K::containsKey(settings, K::systemPrompt) != K::containsKey(old, K::systemPrompt);
    ChatConversation updated = *m_open.conversation();
    updated.settings = JsonObject(settings);
    updated.updatedAt = laterOfTimes(m_clock.now(), m_open.conversation()->updatedAt);
    // New instructions drop the last response id and, once the store has succeeded, the warm
    // session too, so neither is carried over from the old instructions.
    if (instructionsChanged) updated.lastResponseId.reset();
    const QString id = updated.id;
    co_await m_open.storeUpdateConversation(updated);
    if (instructionsChanged) m_open.setSessionWarm(false);
    if (m_open.conversation() && m_open.conversation()->id == id) m_open.conversation() = updated;
    replace(updated);
    m_open.notifyListeners();
}

QCoro::Task<> ConversationList::patchSettings(QString conversationId, json patch)
{
    std::optional<ChatConversation> conversation;
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        conversation = m_open.conversation();
    } else {
        conversation = byId(conversationId);
    }
    if (!conversation) co_return;
    // The merge goes one level deep: {"b": {"x": 1}} patched with {"b": {"y": 2}} becomes {"b":
    // {"y": 2}}. A null in the patch is stored as null and does not remove the key, and a patch
    // that is not an object changes only the updated time.
    json merged = conversation->settings.json();
    if (patch.is_object()) {
        for (auto it = patch.begin(); it != patch.end(); ++it)
            merged[it.key()] = it.value();
    }
    ChatConversation updated = *conversation;
    updated.settings = JsonObject(merged);
    updated.updatedAt = laterOfTimes(m_clock.now(), conversation->updatedAt);
    co_await m_open.storeUpdateConversation(updated);
    if (m_open.conversation() && m_open.conversation()->id == conversationId) m_open.conversation() = updated;
    // The entry keeps its place in the list although its time is newer.
    replace(updated);
    m_open.notifyListeners();
}

// Stores the conversation exactly as passed, updated time included, so the caller decides whether
// it counts as newer; sync moves it to the top only if that time is later than the listed one.
QCoro::Task<> ConversationList::saveOpen(ChatConversation updated)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    co_await m_open.storeUpdateConversation(updated);
    if (alive.expired()) co_return;
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    sync(updated);
}
