// The chat store's side of a sync pass, on pool threads: a pass over
// thousands of conversations must not hold up the UI thread.
#include "services/homesync/HomeSyncService.h"

#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncPool.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteTransaction.h"
#include "services/storage/SyncedDatabaseChanges.h"
#include "utils/JsonInput.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace
{

std::optional<QString> storesFingerprint(const QHash<QString, QString> &fingerprints, const QString &id)
{
    const auto it = fingerprints.constFind(id);
    if (it == fingerprints.cend()) return std::nullopt;
    return *it;
}

int storesMessageCount(const QHash<QString, QString> &fingerprints, const QString &id)
{
    const auto it = fingerprints.constFind(id);
    if (it == fingerprints.cend()) return 0;
    bool ok = false;
    const int count = it->section(u'|', 0, 0).toInt(&ok);
    return ok ? count : 0;
}

bool storesIsDraft(const ChatConversation &conversation)
{
    const nlohmann::ordered_json *draft = conversation.settings.find("isDraft");
    return draft && draft->is_boolean() && draft->get<bool>();
}

// Folding same-named folders unites their lists without a newer time, so a
// folder of the same age whose merged copy lists more conversations is written
// too; otherwise the union would stay on the side that folded.
bool storesGainsMembers(const ChatFolder &stored, const ChatFolder &merged)
{
    if (stored.updatedAt < merged.updatedAt || merged.updatedAt < stored.updatedAt) return false;
    for (const QString &id : merged.conversationIds) {
        if (!stored.conversationIds.contains(id)) return true;
    }
    return false;
}

HomeSyncService::LocalConversations storesReadLocal(const QString &path, const std::optional<QSet<QString>> &only)
{
    const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection(path);
    // One read transaction: the list, the fingerprints and the messages agree.
    SqliteTransaction read(*db, SqliteTransaction::Mode::Deferred);
    const QList<ChatConversation> conversations = DatabaseService::readAllConversations(*db);
    const QHash<QString, QString> fingerprints = DatabaseService::readMessageFingerprints(*db);
    HomeSyncService::LocalConversations out;
    out.manifest.reserve(conversations.size());
    for (const ChatConversation &conversation : conversations) {
        const std::optional<QString> fingerprint = storesFingerprint(fingerprints, conversation.id);
        if (HomeSyncService::isEmptyDraft(conversation, fingerprint)) continue;
        out.manifest.insert(conversation.id, HomeSyncService::manifestEntry(conversation, fingerprint));
        if (only && !only->contains(conversation.id)) continue;
        out.entries.append(
            HomeSyncConversation{conversation, DatabaseService::readMessagesForConversation(*db, conversation.id)});
    }
    read.commit();
    return out;
}

// What the merged snapshot changes in the stored rows: tombstones delete only
// what was not changed after them (a snapshot may carry only some
// conversations), newer copies replace, older or equal ones add the messages
// missing here and take the title the merge chose.
SyncedDatabaseChanges storesPlan(SqliteDatabase &db, const HomeSyncSnapshot &merged, HomeSyncService::AppliedRows &out)
{
    QHash<QString, ChatConversation> stored;
    for (const ChatConversation &conversation : DatabaseService::readAllConversations(db))
        stored.insert(conversation.id, conversation);
    const QHash<QString, QString> fingerprints = DatabaseService::readMessageFingerprints(db);
    QHash<QString, ChatFolder> storedFolders;
    for (const ChatFolder &folder : DatabaseService::readAllFolders(db))
        storedFolders.insert(folder.id, folder);

    SyncedDatabaseChanges changes;
    QSet<QString> mergedIds;
    for (const HomeSyncConversation &entry : merged.conversations)
        mergedIds.insert(entry.conversation.id);
    QSet<QString> mergedFolderIds;
    for (const ChatFolder &folder : merged.folders)
        mergedFolderIds.insert(folder.id);
    QSet<QString> doomed;
    for (const HomeSyncTombstone &tombstone : merged.deletedConversations) {
        const auto here = stored.constFind(tombstone.id);
        if (here == stored.cend() || mergedIds.contains(tombstone.id) || doomed.contains(tombstone.id)) continue;
        if (tombstone.deletedAt < here->updatedAt) continue;
        doomed.insert(tombstone.id);
        changes.deleteConversationIds.append(tombstone.id);
    }
    QSet<QString> doomedFolders;
    for (const HomeSyncTombstone &tombstone : merged.deletedFolders) {
        const auto here = storedFolders.constFind(tombstone.id);
        if (here == storedFolders.cend() || mergedFolderIds.contains(tombstone.id) ||
            doomedFolders.contains(tombstone.id))
            continue;
        if (tombstone.deletedAt < here->updatedAt) continue;
        doomedFolders.insert(tombstone.id);
        changes.deleteFolderIds.append(tombstone.id);
    }
    for (const HomeSyncConversation &entry : merged.conversations) {
        const ChatConversation &conversation = entry.conversation;
        const auto here = stored.constFind(conversation.id);
        SyncedDatabaseChanges::ConversationWrite write{conversation, entry.messages};
        if (here == stored.cend()) {
            if (storesIsDraft(conversation) && entry.messages.isEmpty()) continue;
            write.mode = SyncedDatabaseChanges::Mode::insert;
        } else if (here->updatedAt < conversation.updatedAt) {
            write.mode = SyncedDatabaseChanges::Mode::replace;
        } else {
            // Same age or newer here: the stored row stays, but the title the merge
            // chose (the better-ranked one) is taken, so both sides agree on it.
            write.mode = SyncedDatabaseChanges::Mode::addMissing;
            write.retitle = (here->updatedAt <=> conversation.updatedAt) == 0 && here->title != conversation.title;
            const bool fewer = storesMessageCount(fingerprints, conversation.id) < entry.messages.size();
            if (!fewer && !write.retitle) continue;
            if (!fewer) write.messages.clear();
        }
        changes.conversations.append(write);
        out.writtenConversationIds.append(conversation.id);
    }
    for (const ChatFolder &folder : merged.folders) {
        const auto here = storedFolders.constFind(folder.id);
        if (here == storedFolders.cend() || here->updatedAt < folder.updatedAt || storesGainsMembers(*here, folder))
            changes.folders.append(folder);
    }
    out.deletedConversationIds = changes.deleteConversationIds;
    out.changed = !changes.isEmpty();
    return changes;
}

HomeSyncService::AppliedRows storesApply(const QString &path, const HomeSyncSnapshot &merged)
{
    HomeSyncService::AppliedRows out;
    const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection(path);
    DatabaseService::applySyncedChangesOn(*db, [&merged, &out](SqliteDatabase &inside) {
        out = HomeSyncService::AppliedRows{};
        return storesPlan(inside, merged, out);
    });
    return out;
}

std::optional<HomeSyncSnapshot> storesDecode(const QString &text)
{
    const nlohmann::ordered_json value = JsonInput::parse(text.toStdString(), false);
    if (value.is_discarded()) throw std::runtime_error("The sync body is not valid JSON.");
    if (!value.is_object()) return std::nullopt;
    return HomeSyncSnapshot::fromJson(value);
}

} // namespace

QCoro::Task<HomeSyncService::LocalConversations>
HomeSyncService::_readLocalConversations(std::optional<QSet<QString>> withMessages)
{
    // The first use makes the file and its schema; the pool's connection needs them.
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<LocalConversations()> job = [path, withMessages] { return storesReadLocal(path, withMessages); };
    LocalConversations local = co_await HomeSyncPool::run<LocalConversations>(std::move(job));
    co_return local;
}

QCoro::Task<HomeSyncService::AppliedRows> HomeSyncService::_applyRows(HomeSyncSnapshot merged)
{
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<AppliedRows()> job = [path, merged] { return storesApply(path, merged); };
    AppliedRows rows = co_await HomeSyncPool::run<AppliedRows>(std::move(job));
    co_return rows;
}

QCoro::Task<HomeSyncSnapshot> HomeSyncService::_mergeSnapshots(HomeSyncSnapshot own, HomeSyncSnapshot other)
{
    if (own.conversations.size() + other.conversations.size() < kWorkerEncodeConversations)
        co_return HomeSyncMerge::merge(own, other);
    std::function<HomeSyncSnapshot()> job = [own, other] { return HomeSyncMerge::merge(own, other); };
    HomeSyncSnapshot merged = co_await HomeSyncPool::run<HomeSyncSnapshot>(std::move(job));
    co_return merged;
}

QCoro::Task<std::optional<HomeSyncSnapshot>> HomeSyncService::_decodeSnapshot(QString text)
{
    if (text.size() <= kWorkerJsonThreshold) co_return storesDecode(text);
    std::function<std::optional<HomeSyncSnapshot>()> job = [text] { return storesDecode(text); };
    std::optional<HomeSyncSnapshot> snapshot =
        co_await HomeSyncPool::run<std::optional<HomeSyncSnapshot>>(std::move(job));
    co_return snapshot;
}
