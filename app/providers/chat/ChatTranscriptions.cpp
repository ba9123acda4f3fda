// Transcription conversations: the chat that holds an audio transcription job,
// its entries in the chat's settings and the warning when transcripts are large.
#include "providers/chat/ChatTranscriptions.h"

#include "providers/chat/ChatEditing.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"
#include "providers/settings/SettingsProvider.h"

#include "models/ChatMessage.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "services/storage/DatabaseService.h"
#include "services/widgets/WidgetDataService.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{
// Counted in characters, not tokens: a window of 8192 tokens at four characters each, of which
// transcripts may fill 45 percent. appendResult compares against it when there is no settings
// provider to name a window.
constexpr qint64 kBudgetWithoutSettings = 14746; // round(8192 * 4 * 0.45)
}

// Turns the open chat into the job's chat and records the pairing that upsertJobMeta, appendResult
// and appendMessages look up later. The store is written before anything in memory changes, so a
// store call that throws leaves the pairing, the list and the open chat as they were.
QCoro::Task<std::optional<QString>> ChatTranscriptions::ensureConversation(QString jobId, QString title)
{
    if (!m_open.conversation()) {
        co_await m_newConversation(title);
        // The callback returns no result, so the open chat is looked at again to learn whether one
        // was created.
        if (!m_open.conversation()) co_return std::nullopt;
    }
    // A copy, because the open conversation can be replaced while the store call below is awaited.
    const ChatConversation current = *m_open.conversation();
    QString newTitle = current.title;
    // Only an empty chat that still has a placeholder title takes the new one. An empty
    // "Transcription: a.mp3" is renamed for the next job, while a chat named "Physics", or one
    // that holds messages, keeps its title.
    if (m_open.messages().isEmpty() &&
        (current.title == QLatin1String("New Chat") || current.title.startsWith(QLatin1String("Transcription:")))) {
        newTitle = title;
    }
    // Without the draft flag the chat appears in listed(), and pruneEmptyDrafts leaves it alone
    // even while it has no messages.
    json settings = K::without(current.settings.json(), K::isDraft);
    settings[std::string(K::isTranscriptionChat)] = true;
    settings[std::string(K::hasTranscriptions)] = true;
    settings[std::string(K::transcriptionJobId)] = jobId.toStdString();

    ChatConversation updated = current;
    updated.title = newTitle;
    updated.settings = JsonObject(settings);
    // The updated time does not go back: with the clock at 100 and a stored time of 120, 120
    // stays.
    updated.updatedAt = std::max(m_clock.now(), current.updatedAt);
    co_await m_open.storeUpdateConversation(updated);
    // The job's later updates go to this conversation, whichever chat is open then.
    m_jobConversation.insert(jobId, updated.id);
    // Compared by id after the await, since another chat may be open by now and must not be
    // overwritten with this one.
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    // Has to come before the widget update, which reads the list through listed().
    m_list.putFirst(updated);
    WidgetDataService::updateRecentConversations(m_list.listed()); // not waited for
    m_open.notifyListeners();
    co_return updated.id;
}

// Accepts two stored shapes. A list with at least one object wins; a missing, empty or object-free
// list falls through to the single-value keys, which give one entry if their plain text is not
// blank.
QList<json> ChatTranscriptions::readEntries(const json &chat)
{
    QList<json> entries;
    auto it = chat.is_object() ? chat.find(std::string(K::transcriptions)) : chat.end();
    if (chat.is_object() && it != chat.end() && it->is_array()) {
        for (const json &item : *it) {
            // Other kinds of items are dropped, so callers can look up keys in each entry without
            // checking its type.
            if (item.is_object()) entries.append(item);
        }
        if (!entries.isEmpty()) return entries;
    }
    const std::optional<QString> plain = K::stringValue(chat, K::transcriptionPlainText);
    if (!plain || plain->trimmed().isEmpty()) return entries;
    json entry = json::object();
    auto jobIt = chat.find(std::string(K::transcriptionJobId));
    // Copied as stored, or null when absent. upsertJobMeta matches string ids only, so an entry
    // with a null id is kept and the job gets a new entry beside it.
    entry["jobId"] = jobIt != chat.end() ? *jobIt : json();
    entry["title"] = K::stringValue(chat, K::transcriptionTitle).value_or(QStringLiteral("Transcript")).toStdString();
    entry["plainText"] = plain->toStdString();
    auto srtIt = chat.find(std::string(K::transcriptionSrtText));
    if (srtIt != chat.end()) entry["srtText"] = *srtIt;
    entries.append(entry);
    return entries;
}

QList<json> ChatTranscriptions::openChatEntries() const
{
    if (!m_open.conversation()) return {};
    return readEntries(m_open.conversation()->settings.json());
}

// Finds the job's entry by id or starts a new one, lays the given fields over it and writes the
// whole list back through patchSettings. An optional passed as nullopt leaves the stored value
// alone, so a mere status change does not erase an earlier transcript.
QCoro::Task<> ChatTranscriptions::upsertJobMeta(QString audioPath, QString jobId, json options, QString status,
                                                QString title, std::optional<qint64> durationMs,
                                                std::optional<QString> plainText, std::optional<QString> srtText)
{
    // The conversation that started the job, never just the chat open now.
    std::optional<ChatConversation> conversation;
    const QString jobConversation = m_jobConversation.value(jobId);
    if (!jobConversation.isEmpty()) {
        conversation = (m_open.conversation() && m_open.conversation()->id == jobConversation)
                           ? m_open.conversation()
                           : m_list.byId(jobConversation);
    } else {
        conversation = m_open.conversation();
    }
    // A job without a binding falls back to the open chat, but a bound job whose conversation is
    // neither open nor listed writes nothing, so its data cannot land in a stranger's chat.
    if (!conversation) co_return;

    // This also carries a chat with only the single-value keys over to the list form: its one
    // entry is written back below as a list item.
    QList<json> entries = readEntries(conversation->settings.json());
    qsizetype index = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto it = entries[i].find("jobId");
        if (it != entries[i].end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == jobId) {
            index = i;
            break;
        }
    }
    // Starting from the stored entry keeps the keys that this call does not set.
    json entry = index >= 0 ? entries[index] : json::object();
    entry["jobId"] = jobId.toStdString();
    entry["title"] = title.toStdString();
    entry["status"] = status.toStdString();
    entry["audioPath"] = audioPath.toStdString();
    entry["options"] = options.is_object() ? options : json::object();
    if (durationMs) entry["durationMs"] = *durationMs;
    if (plainText) entry["plainText"] = plainText->toStdString();
    if (srtText) entry["srtText"] = srtText->toStdString();
    if (index >= 0) {
        entries[index] = entry;
    } else {
        entries.append(entry);
    }
    json list = json::array();
    for (const json &e : entries)
        list.push_back(e);

    // patchSettings replaces top-level keys whole, so the complete list goes in and not just the
    // changed entry. The single-value keys follow the latest write: after job A and then job B
    // deliver text, they hold B's while the list holds both.
    json patch = json::object();
    patch[std::string(K::isTranscriptionChat)] = true;
    patch[std::string(K::hasTranscriptions)] = true;
    patch[std::string(K::transcriptions)] = list;
    patch[std::string(K::transcriptionJobId)] = jobId.toStdString();
    patch[std::string(K::transcriptionTitle)] = title.toStdString();
    if (plainText) patch[std::string(K::transcriptionPlainText)] = plainText->toStdString();
    if (srtText) patch[std::string(K::transcriptionSrtText)] = srtText->toStdString();
    co_await m_list.patchSettings(conversation->id, patch);
}

// Stores the result whatever the status is. The size check follows only for a "complete" job with
// text that is not blank, and it must come after the store because it counts the entries in the
// open chat's settings.
QCoro::Task<> ChatTranscriptions::appendResult(QString audioPath, std::optional<qint64> durationMs, QString jobId,
                                               json options, QString plainText, std::optional<QString> srtText,
                                               QString status, QString title)
{
    const QString jobConversation = m_jobConversation.value(jobId);
    co_await upsertJobMeta(audioPath, jobId, options, status, title, durationMs, plainText, srtText);
    if (status != QLatin1String("complete") || plainText.trimmed().isEmpty()) co_return;
    // The warning concerns the chat on screen; a job that finished into another
    // chat is checked when that chat is sent in.
    if (!m_open.conversation() || (!jobConversation.isEmpty() && m_open.conversation()->id != jobConversation))
        co_return;
    if (m_open.startupSettingsProvider()) {
        maybeWarnContext(m_effective.apply(m_open.startupSettingsProvider()->settings()));
    } else if (plainCharCount() > kBudgetWithoutSettings) {
        m_open.setPendingToast(ChatToast::transcriptionContextLarge);
    }
    if (m_open.pendingToast() == ChatToast::transcriptionContextLarge) m_open.notifyListeners();
}

// Counts UTF-16 units, as QString::size does, so an emoji outside the basic plane counts as 2.
// Entries without a text add nothing, and with no chat open the sum is 0.
qint64 ChatTranscriptions::plainCharCount() const
{
    qint64 count = 0;
    for (const json &entry : openChatEntries()) {
        const auto it = entry.find("plainText");
        if (it != entry.end() && it->is_string()) count += QString::fromStdString(it->get<std::string>()).size();
    }
    return count;
}

qint64 ChatTranscriptions::effectiveContextTokens(const AppSettings &settings)
{
    if (ProviderKinds::isOnDevice(settings.providerKind())) {
        // The same window that kBudgetWithoutSettings is worked out from; if one changes, the
        // other has to follow, or the two branches in appendResult use different limits.
        return 8192;
    }
    return settings.contextWindow;
}

void ChatTranscriptions::maybeWarnContext(const AppSettings &settings)
{
    const qint64 count = plainCharCount();
    // Four characters per token, 45 percent of them for transcripts: 8192 tokens give 14745.6,
    // rounded to 14746. A count of 14746 still fits and 14747 warns.
    const auto budget =
        static_cast<qint64>(std::llround(static_cast<double>(effectiveContextTokens(settings)) * 4 * 0.45));
    // The zero test keeps a chat without transcripts quiet even if a negative window makes the
    // budget negative. Only the toast slot is filled here; telling the listeners is left to the
    // caller.
    if (count != 0 && count > budget) m_open.setPendingToast(ChatToast::transcriptionContextLarge);
}

void ChatTranscriptions::bindJob(const QString &jobId, const QString &conversationId)
{
    // An empty id is refused because the lookups read an empty value as "not bound". Binding the
    // same job again replaces its earlier chat.
    if (!jobId.isEmpty() && !conversationId.isEmpty()) m_jobConversation.insert(jobId, conversationId);
}

std::optional<QString> ChatTranscriptions::jobConversation(const QString &jobId) const
{
    const QString id = m_jobConversation.value(jobId);
    if (id.isEmpty()) return std::nullopt;
    return id;
}

// Takes one of two paths: new messages for the open chat go through m_editing, those for another
// chat are inserted into the store directly and its record is extended to match. Both compare ids
// first, which makes a repeated call harmless.
QCoro::Task<> ChatTranscriptions::appendMessages(QString jobId, QList<ChatMessage> messages)
{
    QString conversationId = m_jobConversation.value(jobId);
    if (conversationId.isEmpty() && m_open.conversation()) conversationId = m_open.conversation()->id;
    if (conversationId.isEmpty()) co_return;
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        QList<ChatMessage> fresh;
        for (const ChatMessage &message : std::as_const(messages)) {
            const bool shown = std::any_of(m_open.messages().cbegin(), m_open.messages().cend(),
                                           [&message](const ChatMessage &m) { return m.id == message.id; });
            if (!shown) fresh.append(message);
        }
        if (!fresh.isEmpty()) co_await m_editing.appendMessagesToCurrent(fresh);
        co_return;
    }
    const std::optional<ChatConversation> conversation = m_list.byId(conversationId);
    if (!conversation) co_return;
    // m_open.messages() belongs to the open chat, so for this one the store is asked what is
    // already there.
    const QList<ChatMessage> stored = co_await m_open.storeMessages(conversationId);
    ChatConversation updated = *conversation;
    bool added = false;
    for (const ChatMessage &message : std::as_const(messages)) {
        const bool present = std::any_of(stored.cbegin(), stored.cend(),
                                         [&message](const ChatMessage &m) { return m.id == message.id; });
        if (present) continue;
        co_await m_open.storeInsertMessage(message, conversationId);
        // The id list grows with each insert, so the record saved after the loop names the same
        // messages the store received.
        updated.messageIds.append(message.id);
        added = true;
    }
    // Without this a repeated call would give the chat a newer updated time although nothing was
    // added.
    if (!added) co_return;
    updated.updatedAt = std::max(m_clock.now(), updated.updatedAt);
    co_await m_open.storeUpdateConversation(updated);
    m_list.replace(updated);
    m_open.notifyListeners();
}

// Looks among the open chat's messages first and asks the database only if the id is not there, so
// messages of chats that are not open can be updated too.
QCoro::Task<bool> ChatTranscriptions::updateMessage(QString messageId, QString content)
{
    std::optional<ChatMessage> found;
    for (const ChatMessage &message : std::as_const(m_open.messages())) {
        if (message.id == messageId) {
            found = message;
            break;
        }
    }
    if (!found) found = co_await m_open.database().getMessage(messageId);
    if (!found) co_return false;
    // Only id, role and time carry over: the job's messages hold nothing else.
    const ChatMessage message{.id = found->id, .content = content, .role = found->role, .timestamp = found->timestamp};
    co_await m_open.storeUpdateMessage(message, QString());
    // Searched afresh after the awaits, as the open chat may have changed; if the message is no
    // longer shown, the stored copy is enough.
    for (ChatMessage &shown : m_open.messages()) {
        if (shown.id == messageId) {
            shown = message;
            m_open.notifyListeners();
            break;
        }
    }
    co_return true;
}

// Leaves the caller's settings unchanged and returns a copy whose system prompt ends with the
// transcripts. A single transcript goes in without a heading, several get numbered ones to keep
// them apart.
AppSettings ChatTranscriptions::withTranscriptContext(const AppSettings &settings, const json &chatSettings) const
{
    const QList<json> entries = readEntries(chatSettings);
    if (entries.isEmpty()) return settings;
    // A missing or non-string value reads as empty, so among several entries one without text
    // still gets its heading, with nothing under it.
    auto text = [](const json &entry, const char *key) {
        auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    QString block;
    if (entries.size() == 1) {
        block = QStringLiteral("The user uploaded an audio file that was transcribed on-device. Use the transcript "
                               "below when answering follow-up questions:\n\n") +
                text(entries.first(), "plainText");
    } else {
        block = QStringLiteral("The user has %1 on-device audio transcriptions in this chat. Use all of them when "
                               "answering follow-up questions:\n")
                    .arg(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QString title = text(entries[i], "title");
            if (title.trimmed().isEmpty()) title = QStringLiteral("Transcript %1").arg(i + 1);
            // The title is filled in last, so a "%1" inside it is not taken for a placeholder. The
            // second entry with a blank title reads "--- Transcript 2: Transcript 2 ---".
            block += QStringLiteral("\n--- Transcript %1: %2 ---\n").arg(i + 1).arg(title) +
                     text(entries[i], "plainText") + QLatin1Char('\n');
        }
    }
    AppSettings out = settings;
    out.systemPrompt = settings.systemPrompt + QStringLiteral("\n\n") + block;
    return out;
}
