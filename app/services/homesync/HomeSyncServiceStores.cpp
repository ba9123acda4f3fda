// The chat store's side of a sync pass, on pool threads: a pass over
// thousands of conversations must not hold up the UI thread.
#include "services/homesync/HomeSyncService.h"

#include "services/homesync/HomeSyncFiles.h"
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

bool storesIsEmptyDraft(const ChatConversation &conversation, int messageCount)
{
    return messageCount == 0 && storesIsDraft(conversation);
}

QHash<QString, int> storesCountsOf(const QHash<QString, QString> &fingerprints)
{
    QHash<QString, int> counts;
    counts.reserve(fingerprints.size());
    for (auto it = fingerprints.cbegin(); it != fingerprints.cend(); ++it)
        counts.insert(it.key(), storesMessageCount(fingerprints, it.key()));
    return counts;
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
    out.folders = DatabaseService::readAllFolders(*db);
    read.commit();
    return out;
}

// The rows a plan compares a merged snapshot with.
struct StoresHeld {
    QHash<QString, ChatConversation> conversations;
    QHash<QString, int> counts;
    QHash<QString, ChatFolder> folders;
};

StoresHeld storesHeld(const QList<ChatConversation> &conversations, QHash<QString, int> counts,
                      const QList<ChatFolder> &folders)
{
    StoresHeld held;
    held.conversations.reserve(conversations.size());
    for (const ChatConversation &conversation : conversations)
        held.conversations.insert(conversation.id, conversation);
    held.counts = std::move(counts);
    for (const ChatFolder &folder : folders)
        held.folders.insert(folder.id, folder);
    return held;
}

StoresHeld storesReadHeld(SqliteDatabase &db)
{
    return storesHeld(DatabaseService::readAllConversations(db), DatabaseService::readMessageCounts(db),
                      DatabaseService::readAllFolders(db));
}

// What the merged snapshot changes in the stored rows: tombstones delete only
// what was not changed after them (a snapshot may carry only some
// conversations), newer copies replace, older or equal ones add the messages
// missing here and take the title the merge chose. A conversation in
// `withoutMessages` was merged from its row alone: should it be written after
// all, its messages are read first, so a write never drops them.
SyncedDatabaseChanges storesPlan(SqliteDatabase &db, const StoresHeld &held, const HomeSyncSnapshot &merged,
                                 const QSet<QString> &withoutMessages, HomeSyncService::AppliedRows &out)
{
    const QHash<QString, ChatConversation> &stored = held.conversations;
    const QHash<QString, ChatFolder> &storedFolders = held.folders;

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
        // Its messages are the stored ones: they are read only for a write.
        const bool rowOnly = withoutMessages.contains(conversation.id);
        if (here == stored.cend()) {
            if (rowOnly) write.messages = DatabaseService::readMessagesForConversation(db, conversation.id);
            if (storesIsDraft(conversation) && write.messages.isEmpty()) continue;
            write.mode = SyncedDatabaseChanges::Mode::insert;
        } else if (here->updatedAt < conversation.updatedAt) {
            if (rowOnly) write.messages = DatabaseService::readMessagesForConversation(db, conversation.id);
            write.mode = SyncedDatabaseChanges::Mode::replace;
        } else {
            // Same age or newer here: the stored row stays, but the title the merge
            // chose (the better-ranked one) is taken, so both sides agree on it.
            write.mode = SyncedDatabaseChanges::Mode::addMissing;
            write.retitle = (here->updatedAt <=> conversation.updatedAt) == 0 && here->title != conversation.title;
            const bool fewer = !rowOnly && held.counts.value(conversation.id, 0) < write.messages.size();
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

// Inside the writing transaction: which conversations the manifest covers now
// and the entries of those just written, or left without a folder by a folder
// deletion. Nothing else changed in between, so every other entry is what it
// was before.
void storesAfterWrites(SqliteDatabase &db, HomeSyncService::AppliedRows &out, const StoresHeld &held)
{
    if (!out.changed) {
        // Nothing was written: the rows read for the plan are the rows now.
        out.present.clear();
        out.afterWritten.clear();
        for (auto it = held.conversations.cbegin(); it != held.conversations.cend(); ++it) {
            if (!storesIsEmptyDraft(*it, held.counts.value(it.key(), 0))) out.present.insert(it.key());
        }
        return;
    }
    const QHash<QString, int> counts = DatabaseService::readMessageCounts(db);
    const QSet<QString> written(out.writtenConversationIds.cbegin(), out.writtenConversationIds.cend());
    out.present.clear();
    out.afterWritten.clear();
    for (const ChatConversation &conversation : DatabaseService::readAllConversations(db)) {
        if (storesIsEmptyDraft(conversation, counts.value(conversation.id, 0))) continue;
        out.present.insert(conversation.id);
        const auto before = held.conversations.constFind(conversation.id);
        const bool moved = before != held.conversations.cend() && before->folderId != conversation.folderId;
        if (!written.contains(conversation.id) && !moved) continue;
        out.afterWritten.insert(
            conversation.id,
            HomeSyncService::manifestEntry(conversation, DatabaseService::readMessageFingerprint(db, conversation.id)));
    }
}

HomeSyncService::AppliedRows storesApply(const QString &path, const HomeSyncSnapshot &merged)
{
    HomeSyncService::AppliedRows out;
    const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection(path);
    StoresHeld held;
    DatabaseService::applySyncedChangesOn(
        *db,
        [&merged, &out, &held](SqliteDatabase &inside) {
            out = HomeSyncService::AppliedRows{};
            held = storesReadHeld(inside);
            return storesPlan(inside, held, merged, {}, out);
        },
        [&out, &held](SqliteDatabase &inside) { storesAfterWrites(inside, out, held); });
    return out;
}

// Folders that may fold into a same-named one: their conversations move, so
// they are written, messages and all.
QSet<QString> storesFoldableFolders(const QList<ChatFolder> &own, const QList<ChatFolder> &other)
{
    QHash<QString, QSet<QString>> idsByName;
    for (const QList<ChatFolder> *list : {&own, &other}) {
        for (const ChatFolder &folder : *list) {
            const QString key = folder.name.trimmed().toLower();
            if (!key.isEmpty()) idsByName[key].insert(folder.id);
        }
    }
    QSet<QString> out;
    for (const QSet<QString> &ids : std::as_const(idsByName)) {
        if (ids.size() > 1) out.unite(ids);
    }
    return out;
}

// The host's side of a request in one writing transaction: its conversations
// (messages only for those the requester lacks, sent, or that a folder fold
// moves; the others merge as rows, which is all the merge reads of them), the
// merge, the rows it changes, and the conversations the requester lacks.
HomeSyncService::HostRows storesHost(const QString &path, const HomeSyncSnapshot &parts,
                                     const HomeSyncSnapshot &requester)
{
    HomeSyncService::HostRows out;
    QSet<QString> rowOnly;
    HomeSyncManifest before;
    StoresHeld held;
    const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection(path);
    DatabaseService::applySyncedChangesOn(
        *db,
        [&](SqliteDatabase &inside) {
            out = HomeSyncService::HostRows{};
            rowOnly.clear();
            before.clear();
            const QList<ChatConversation> conversations = DatabaseService::readAllConversations(inside);
            const QHash<QString, QString> fingerprints = DatabaseService::readMessageFingerprints(inside);
            const QList<ChatFolder> folders = DatabaseService::readAllFolders(inside);
            QSet<QString> sent;
            for (const HomeSyncConversation &entry : requester.conversations)
                sent.insert(entry.conversation.id);
            const QSet<QString> foldable = storesFoldableFolders(folders, requester.folders);
            HomeSyncSnapshot own = parts;
            own.folders = folders;
            own.conversations.reserve(conversations.size());
            for (const ChatConversation &conversation : conversations) {
                const std::optional<QString> fingerprint = storesFingerprint(fingerprints, conversation.id);
                if (HomeSyncService::isEmptyDraft(conversation, fingerprint)) continue;
                const QString entry = HomeSyncService::manifestEntry(conversation, fingerprint);
                before.insert(conversation.id, entry);
                const bool needed = !requester.known || requester.known->value(conversation.id) != entry ||
                                    sent.contains(conversation.id) ||
                                    (conversation.folderId && foldable.contains(*conversation.folderId));
                if (needed) {
                    own.conversations.append(HomeSyncConversation{
                        conversation, DatabaseService::readMessagesForConversation(inside, conversation.id)});
                } else {
                    rowOnly.insert(conversation.id);
                    own.conversations.append(HomeSyncConversation{conversation, {}});
                }
            }
            out.merged = HomeSyncMerge::merge(own, requester);
            held = storesHeld(conversations, storesCountsOf(fingerprints), folders);
            return storesPlan(inside, held, out.merged, rowOnly, out.rows);
        },
        [&](SqliteDatabase &inside) {
            storesAfterWrites(inside, out.rows, held);
            if (!requester.known) {
                out.lacking = out.merged.conversations;
                return;
            }
            for (const HomeSyncConversation &entry : std::as_const(out.merged.conversations)) {
                const QString &id = entry.conversation.id;
                const auto now = out.rows.afterWritten.constFind(id);
                const QString mine = !out.rows.present.contains(id)        ? QString()
                                     : now != out.rows.afterWritten.cend() ? *now
                                                                           : before.value(id);
                const auto theirs = requester.known->constFind(id);
                if (theirs != requester.known->cend() && *theirs == mine) continue;
                HomeSyncConversation lacking = entry;
                if (rowOnly.contains(id)) lacking.messages = DatabaseService::readMessagesForConversation(inside, id);
                out.lacking.append(std::move(lacking));
            }
        });
    return out;
}

// The device's side of a pass: the merge with the host's answer and the rows it
// changes, in one writing transaction.
HomeSyncService::MergedRows storesMergeApply(const QString &path, const HomeSyncSnapshot &own,
                                             const HomeSyncSnapshot &other)
{
    HomeSyncService::MergedRows out;
    out.merged = HomeSyncMerge::merge(own, other);
    out.rows = storesApply(path, out.merged);
    return out;
}

// The length in UTF-16 code units of UTF-8 text: one per character, two for
// those beyond the basic plane (a four-byte sequence).
qsizetype storesUtf16Length(const QByteArray &utf8)
{
    qsizetype length = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++length;
        if (byte >= 0xF0) ++length;
    }
    return length;
}

// The device's side before a request, in one read transaction: the manifest,
// the conversations whose entry differs from what the host was last known to
// hold, the folders, and the body when no file is to be packed.
HomeSyncService::PassRead storesPassRead(const QString &path, const HomeSyncService::PassReadRequest &request)
{
    HomeSyncService::PassRead out;
    out.snapshot = request.parts;
    {
        const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection(path);
        SqliteTransaction read(*db, SqliteTransaction::Mode::Deferred);
        const QList<ChatConversation> conversations = DatabaseService::readAllConversations(*db);
        const QHash<QString, QString> fingerprints = DatabaseService::readMessageFingerprints(*db);
        out.current.reserve(conversations.size());
        for (const ChatConversation &conversation : conversations) {
            const std::optional<QString> fingerprint = storesFingerprint(fingerprints, conversation.id);
            if (HomeSyncService::isEmptyDraft(conversation, fingerprint)) continue;
            const QString entry = HomeSyncService::manifestEntry(conversation, fingerprint);
            out.current.insert(conversation.id, entry);
            const auto was = request.sent.constFind(conversation.id);
            if (was != request.sent.cend() && *was == entry) continue;
            out.changedIds.append(conversation.id);
            out.snapshot.conversations.append(
                HomeSyncConversation{conversation, DatabaseService::readMessagesForConversation(*db, conversation.id)});
        }
        out.snapshot.folders = DatabaseService::readAllFolders(*db);
        read.commit();
    }
    out.snapshot.known = out.current;
    if (request.hostFiles) {
        QSet<QString> seen;
        for (const HomeSyncConversation &entry : std::as_const(out.snapshot.conversations)) {
            for (const QString &file : HomeSyncFiles::referencedPaths(entry.messages, request.documentsDir)) {
                if (request.sentFiles.contains(file) || seen.contains(file)) continue;
                seen.insert(file);
                out.freshFiles.append(file);
            }
        }
    }
    if (request.owedFiles.isEmpty() && out.freshFiles.isEmpty()) {
        HomeSyncSnapshot::FileChanges changes;
        changes.wantFiles = request.wantFiles;
        const std::string text = HomeSyncService::encodeSnapshotUtf8(out.snapshot.withFiles(changes));
        out.body = QByteArray(text.data(), qsizetype(text.size()));
        out.bodyLength = storesUtf16Length(*out.body);
    }
    return out;
}

// Nesting past the limit every outside document keeps to (JsonInput), found
// by one scan of the brackets outside strings.
bool storesNestsTooDeep(const std::string &text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > JsonInput::kMaxJsonDepth) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// A sync body as JSON: the depth is checked first, so the parser runs without
// a callback for every key and value (several times faster on long bodies).
nlohmann::ordered_json storesParse(const QString &text)
{
    const std::string bytes = text.toStdString();
    if (storesNestsTooDeep(bytes)) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    try {
        return nlohmann::ordered_json::parse(bytes, nullptr, false);
    } catch (const nlohmann::ordered_json::exception &) {
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    }
}

std::optional<HomeSyncSnapshot> storesDecode(const QString &text)
{
    const nlohmann::ordered_json value = storesParse(text);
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

QCoro::Task<HomeSyncService::PassRead> HomeSyncService::_readPassSide(PassReadRequest request)
{
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<PassRead()> job = [path, request] { return storesPassRead(path, request); };
    PassRead read = co_await HomeSyncPool::run<PassRead>(std::move(job));
    co_return read;
}

QCoro::Task<HomeSyncService::MergedRows> HomeSyncService::_mergeAndApplyRows(HomeSyncSnapshot own,
                                                                             HomeSyncSnapshot other)
{
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<MergedRows()> job = [path, own, other] { return storesMergeApply(path, own, other); };
    MergedRows result = co_await HomeSyncPool::run<MergedRows>(std::move(job));
    co_return result;
}

QCoro::Task<HomeSyncService::HostRows> HomeSyncService::_hostMergeRows(HomeSyncSnapshot parts,
                                                                       HomeSyncSnapshot requester)
{
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<HostRows()> job = [path, parts, requester] { return storesHost(path, parts, requester); };
    HostRows result = co_await HomeSyncPool::run<HostRows>(std::move(job));
    co_return result;
}
