// The chat store's side of a sync pass, on pool threads: a pass over
// thousands of conversations must not hold up the UI thread.
#include "services/homesync/HomeSyncService.h"

#include "services/homesync/HomeSyncConnections.h"
#include "services/homesync/HomeSyncFiles.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncPool.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteTransaction.h"
#include "services/storage/SyncedDatabaseChanges.h"
#include "utils/JsonInput.h"

#include <nlohmann/json.hpp>

#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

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

// A stored conversation whole: its row with the message id list, and its
// messages. Called inside a transaction that has just read the row.
HomeSyncConversation storesWhole(SqliteDatabase &db, const QString &id)
{
    std::optional<ChatConversation> row = DatabaseService::readConversation(db, id);
    if (!row) throw std::runtime_error("a conversation went while it was read");
    HomeSyncConversation whole{std::move(*row), DatabaseService::readMessagesForConversation(db, id)};
    for (const DeletedMessage &deleted : DatabaseService::readDeletedMessages(db, id))
        whole.deletedMessages.append(HomeSyncTombstone{deleted.id, deleted.deletedAt});
    return whole;
}

QList<DeletedMessage> storesDeletedMessages(const QList<HomeSyncTombstone> &tombstones)
{
    QList<DeletedMessage> out;
    out.reserve(tombstones.size());
    for (const HomeSyncTombstone &tombstone : tombstones)
        out.append(DeletedMessage{tombstone.id, tombstone.deletedAt});
    return out;
}

// Whether the deletions name one this side has not noted yet (so a stored
// message may still have to go).
bool storesNewDeletions(SqliteDatabase &db, const QString &conversationId, const QList<HomeSyncTombstone> &merged)
{
    if (merged.isEmpty()) return false;
    QHash<QString, Timestamp> noted;
    for (const DeletedMessage &deleted : DatabaseService::readDeletedMessages(db, conversationId))
        noted.insert(deleted.id, deleted.deletedAt);
    for (const HomeSyncTombstone &tombstone : merged) {
        const auto it = noted.constFind(tombstone.id);
        if (it == noted.cend() || *it < tombstone.deletedAt) return true;
    }
    return false;
}

HomeSyncService::LocalConversations storesReadLocal(const HomeSyncConnections::Lease &db,
                                                    const std::optional<QSet<QString>> &only)
{
    // One read transaction: the list, the fingerprints and the messages agree.
    SqliteTransaction read(*db, SqliteTransaction::Mode::Deferred);
    const QList<ChatConversation> conversations = DatabaseService::readAllConversationsWithoutMessageIds(*db);
    const QHash<QString, QString> fingerprints = DatabaseService::readMessageFingerprints(*db);
    HomeSyncService::LocalConversations out;
    out.manifest.reserve(conversations.size());
    for (const ChatConversation &conversation : conversations) {
        const std::optional<QString> fingerprint = storesFingerprint(fingerprints, conversation.id);
        if (HomeSyncService::isEmptyDraft(conversation, fingerprint)) continue;
        out.manifest.insert(conversation.id, HomeSyncService::manifestEntry(conversation, fingerprint));
        if (only && !only->contains(conversation.id)) continue;
        out.entries.append(storesWhole(*db, conversation.id));
    }
    out.folders = DatabaseService::readAllFolders(*db);
    read.commit();
    return out;
}

// The rows a plan compares a merged snapshot with (their message id lists
// may be left out: a plan reads the rest of a row). `whole`: every stored
// conversation is among them, not only those the snapshot names.
struct StoresHeld {
    QHash<QString, ChatConversation> conversations;
    QHash<QString, int> counts;
    QHash<QString, ChatFolder> folders;
    bool whole = true;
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

// The stored rows a merged snapshot names (its conversations and conversation
// tombstones), each read by its id: a pass that brings nothing reads no
// conversation. When a folder tombstone may delete a stored folder, every row
// is read, since its conversations then lose their folder.
StoresHeld storesReadHeld(SqliteDatabase &db, const HomeSyncSnapshot &merged)
{
    const QList<ChatFolder> folders = DatabaseService::readAllFolders(db);
    QSet<QString> mergedFolderIds;
    for (const ChatFolder &folder : merged.folders)
        mergedFolderIds.insert(folder.id);
    QSet<QString> storedFolderIds;
    for (const ChatFolder &folder : folders)
        storedFolderIds.insert(folder.id);
    for (const HomeSyncTombstone &tombstone : merged.deletedFolders) {
        if (storedFolderIds.contains(tombstone.id) && !mergedFolderIds.contains(tombstone.id))
            return storesHeld(DatabaseService::readAllConversationsWithoutMessageIds(db),
                              DatabaseService::readMessageCounts(db), folders);
    }
    StoresHeld held = storesHeld({}, {}, folders);
    held.whole = false;
    QSet<QString> looked;
    const auto note = [&](const QString &id) {
        if (looked.contains(id)) return;
        looked.insert(id);
        if (std::optional<ChatConversation> row = DatabaseService::readConversation(db, id)) {
            held.conversations.insert(id, std::move(*row));
            held.counts.insert(id, DatabaseService::readMessageCount(db, id));
        }
    };
    for (const HomeSyncConversation &entry : merged.conversations)
        note(entry.conversation.id);
    for (const HomeSyncTombstone &tombstone : merged.deletedConversations)
        note(tombstone.id);
    return held;
}

// What the merged snapshot changes in the stored rows: tombstones delete only
// what was not changed after them (a snapshot may carry only some
// conversations), newer copies replace, older or equal ones add the messages
// missing here and take the title the merge chose. A conversation in
// `withoutMessages` was merged from its row alone, without its messages and
// message id list: should it be written after all, both are read first, so a
// write never drops them.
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
        write.deletedMessages = storesDeletedMessages(entry.deletedMessages);
        // Its messages and message ids are the stored ones: read only for a write.
        const bool rowOnly = withoutMessages.contains(conversation.id);
        const auto readRowOnly = [&db, &write] {
            const HomeSyncConversation whole = storesWhole(db, write.conversation.id);
            write.conversation.messageIds = whole.conversation.messageIds;
            write.messages = whole.messages;
        };
        if (here == stored.cend()) {
            if (rowOnly) readRowOnly();
            if (storesIsDraft(conversation) && write.messages.isEmpty()) continue;
            write.mode = SyncedDatabaseChanges::Mode::insert;
        } else if (here->updatedAt < conversation.updatedAt) {
            if (rowOnly) readRowOnly();
            write.mode = SyncedDatabaseChanges::Mode::replace;
        } else {
            // Same age or newer here: the stored row stays, but the title the merge
            // chose (the better-ranked one) is taken, so both sides agree on it.
            write.mode = SyncedDatabaseChanges::Mode::addMissing;
            write.retitle = (here->updatedAt <=> conversation.updatedAt) == 0 && here->title != conversation.title;
            const bool fewer = !rowOnly && held.counts.value(conversation.id, 0) < write.messages.size();
            const bool deletions = !rowOnly && storesNewDeletions(db, conversation.id, entry.deletedMessages);
            if (!fewer && !write.retitle && !deletions) continue;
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
    out.afterWritten.clear();
    if (!out.changed) {
        // Nothing was written: the rows read for the plan are the rows now.
        // Read by id, they are not all of them, and the caller's manifest holds.
        out.present.reset();
        if (!held.whole) return;
        QSet<QString> present;
        for (auto it = held.conversations.cbegin(); it != held.conversations.cend(); ++it) {
            if (!storesIsEmptyDraft(*it, held.counts.value(it.key(), 0))) present.insert(it.key());
        }
        out.present = std::move(present);
        return;
    }
    const QHash<QString, int> counts = DatabaseService::readMessageCounts(db);
    const QSet<QString> written(out.writtenConversationIds.cbegin(), out.writtenConversationIds.cend());
    QSet<QString> &present = out.present.emplace();
    for (const ChatConversation &conversation : DatabaseService::readAllConversationsWithoutMessageIds(db)) {
        if (storesIsEmptyDraft(conversation, counts.value(conversation.id, 0))) continue;
        present.insert(conversation.id);
        // Rows read by id are those named: none of the others was written or
        // moved (no folder went, or every row would have been read).
        const auto before = held.conversations.constFind(conversation.id);
        const bool moved = before != held.conversations.cend() && before->folderId != conversation.folderId;
        if (!written.contains(conversation.id) && !moved) continue;
        out.afterWritten.insert(
            conversation.id,
            HomeSyncService::manifestEntry(conversation, DatabaseService::readMessageFingerprint(db, conversation.id)));
    }
}

HomeSyncService::AppliedRows storesApply(const HomeSyncConnections::Lease &db, const HomeSyncSnapshot &merged)
{
    HomeSyncService::AppliedRows out;
    StoresHeld held;
    DatabaseService::applySyncedChangesOn(
        *db,
        [&merged, &out, &held](SqliteDatabase &inside) {
            out = HomeSyncService::AppliedRows{};
            held = storesReadHeld(inside, merged);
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
HomeSyncService::HostRows storesHost(const HomeSyncConnections::Lease &db, const HomeSyncSnapshot &parts,
                                     const HomeSyncSnapshot &requester)
{
    HomeSyncService::HostRows out;
    QSet<QString> rowOnly;
    HomeSyncManifest before;
    StoresHeld held;
    DatabaseService::applySyncedChangesOn(
        *db,
        [&](SqliteDatabase &inside) {
            out = HomeSyncService::HostRows{};
            rowOnly.clear();
            before.clear();
            const QList<ChatConversation> conversations =
                DatabaseService::readAllConversationsWithoutMessageIds(inside);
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
                    own.conversations.append(storesWhole(inside, conversation.id));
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
                const QString mine = !out.rows.present->contains(id)       ? QString()
                                     : now != out.rows.afterWritten.cend() ? *now
                                                                           : before.value(id);
                const auto theirs = requester.known->constFind(id);
                if (theirs != requester.known->cend() && *theirs == mine) continue;
                HomeSyncConversation lacking = entry;
                if (rowOnly.contains(id)) {
                    const HomeSyncConversation whole = storesWhole(inside, id);
                    lacking.conversation.messageIds = whole.conversation.messageIds;
                    lacking.messages = whole.messages;
                    lacking.deletedMessages = whole.deletedMessages;
                }
                out.lacking.append(std::move(lacking));
            }
        });
    return out;
}

// The device's side of a pass: the merge with the host's answer and the rows it
// changes, in one writing transaction.
HomeSyncService::MergedRows storesMergeApply(const HomeSyncConnections::Lease &db, const HomeSyncSnapshot &own,
                                             const HomeSyncSnapshot &other)
{
    HomeSyncService::MergedRows out;
    out.merged = HomeSyncMerge::merge(own, other);
    out.rows = storesApply(db, out.merged);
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
HomeSyncService::PassRead storesPassRead(const HomeSyncConnections::Lease &db,
                                         const HomeSyncService::PassReadRequest &request)
{
    HomeSyncService::PassRead out;
    out.snapshot = request.parts;
    {
        SqliteTransaction read(*db, SqliteTransaction::Mode::Deferred);
        const QList<ChatConversation> conversations = DatabaseService::readAllConversationsWithoutMessageIds(*db);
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
            out.snapshot.conversations.append(storesWhole(*db, conversation.id));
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

// A sync body as JSON, bounded in depth and read in time linear in its size
// (a "known" map of 300,000 entries took two minutes by the library's own
// key search).
nlohmann::ordered_json storesParseBytes(const std::string &bytes)
{
    return JsonInput::parse(bytes, false);
}

std::optional<HomeSyncSnapshot> storesDecodeWhole(const std::string &bytes)
{
    const nlohmann::ordered_json value = storesParseBytes(bytes);
    if (value.is_discarded()) throw std::runtime_error("The sync body is not valid JSON.");
    if (!value.is_object()) return std::nullopt;
    return HomeSyncSnapshot::fromJson(value);
}

// Where the elements of the top object's "conversations" array lie in a body:
// the array's brackets and each element's text between its commas.
struct StoresConversationSpans {
    std::size_t open = 0;
    std::size_t close = 0;
    std::vector<std::pair<std::size_t, std::size_t>> elements;
};

// One scan of the body outside strings. Nothing when the body is no object, has
// no such array or has it twice, or writes a key of the top object with an
// escape (it could spell "conversations" another way).
std::optional<StoresConversationSpans> storesFindConversations(const std::string &text)
{
    std::size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || text[i] != '{') return std::nullopt;
    StoresConversationSpans spans;
    bool found = false;
    bool inArray = false;
    bool nextIsConversations = false;
    int depth = 0;
    std::size_t stringStart = 0;
    std::optional<std::string_view> lastKey;
    std::size_t elementStart = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // A string: find its end, noting an escape in a key of the top object.
            stringStart = i + 1;
            bool escaped = false;
            bool anyEscape = false;
            for (++i; i < text.size(); ++i) {
                if (escaped) {
                    escaped = false;
                } else if (text[i] == '\\') {
                    escaped = true;
                    anyEscape = true;
                } else if (text[i] == '"') {
                    break;
                }
            }
            if (i >= text.size()) return std::nullopt;
            if (depth == 1) {
                if (anyEscape) {
                    const std::size_t after = text.find_first_not_of(" \t\r\n", i + 1);
                    if (after != std::string::npos && text[after] == ':') return std::nullopt;
                }
                lastKey = std::string_view(text).substr(stringStart, i - stringStart);
            }
            continue;
        }
        if (c == ':' && depth == 1) {
            nextIsConversations = lastKey == "conversations";
            if (nextIsConversations && found) return std::nullopt;
            continue;
        }
        if (c == '{' || c == '[') {
            if (depth == 1 && nextIsConversations) {
                if (c != '[') return std::nullopt;
                found = true;
                inArray = true;
                spans.open = i;
                elementStart = i + 1;
            }
            ++depth;
            continue;
        }
        if (c == '}' || c == ']') {
            --depth;
            if (depth == 1 && inArray) {
                if (c != ']') return std::nullopt;
                spans.close = i;
                spans.elements.emplace_back(elementStart, i);
                inArray = false;
                nextIsConversations = false;
            }
            if (depth < 0) return std::nullopt;
            continue;
        }
        if (c == ',' && depth == 2 && inArray) {
            spans.elements.emplace_back(elementStart, i);
            elementStart = i + 1;
            continue;
        }
        if (c == ',' && depth == 1)
            nextIsConversations = false;
        else if (depth == 1 && nextIsConversations && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return std::nullopt;
    }
    if (!found || depth != 0) return std::nullopt;
    // An empty array holds no element (its one span is blank).
    if (spans.elements.size() == 1 &&
        text.find_first_not_of(" \t\r\n", spans.elements[0].first) >= spans.elements[0].second)
        spans.elements.clear();
    return spans;
}

// Below this many conversations (or this many bytes) one thread reads the body.
constexpr std::size_t kStoresParallelDecodeConversations = 64;
constexpr std::size_t kStoresParallelDecodeBytes = 1 << 18;

// A long body read on several pool threads: every conversation apart, then the
// rest with an empty list in their place. Nothing when anything in it does not
// read; the caller then reads the whole body on one thread, which gives the
// same result or the same failure as before.
std::optional<HomeSyncSnapshot> storesDecodeSplit(const std::string &bytes)
{
    if (bytes.size() < kStoresParallelDecodeBytes) return std::nullopt;
    const std::optional<StoresConversationSpans> spans = storesFindConversations(bytes);
    if (!spans || spans->elements.size() < kStoresParallelDecodeConversations) return std::nullopt;
    std::vector<std::optional<HomeSyncConversation>> read(spans->elements.size());
    std::atomic<bool> failed = false;
    QList<qsizetype> indexes(qsizetype(spans->elements.size()));
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), indexes, [&](qsizetype index) {
        if (failed.load(std::memory_order_relaxed)) return;
        const auto [begin, end] = spans->elements[std::size_t(index)];
        try {
            const nlohmann::ordered_json element = nlohmann::ordered_json::parse(
                bytes.cbegin() + std::ptrdiff_t(begin), bytes.cbegin() + std::ptrdiff_t(end), nullptr, false);
            if (element.is_discarded()) {
                failed = true;
                return;
            }
            // As the list reader: an element that is no object is dropped.
            if (element.is_object()) read[std::size_t(index)] = HomeSyncConversation::fromJson(element);
        } catch (...) {
            failed = true;
        }
    });
    if (failed) return std::nullopt;
    std::string rest;
    rest.reserve(bytes.size() - (spans->close - spans->open) + 2);
    rest.append(bytes, 0, spans->open);
    rest += "[]";
    rest.append(bytes, spans->close + 1, std::string::npos);
    HomeSyncSnapshot snapshot;
    try {
        const nlohmann::ordered_json value = JsonInput::parse(rest, false);
        if (!value.is_object()) return std::nullopt;
        snapshot = HomeSyncSnapshot::fromJson(value);
    } catch (...) {
        return std::nullopt;
    }
    snapshot.conversations.reserve(qsizetype(read.size()));
    for (std::optional<HomeSyncConversation> &entry : read) {
        if (entry) snapshot.conversations.append(std::move(*entry));
    }
    return snapshot;
}

std::optional<HomeSyncSnapshot> storesDecode(const QString &text)
{
    const std::string bytes = text.toStdString();
    if (JsonInput::nestsTooDeep(bytes)) throw std::runtime_error("The sync body is not valid JSON.");
    if (std::optional<HomeSyncSnapshot> split = storesDecodeSplit(bytes)) return split;
    return storesDecodeWhole(bytes);
}

} // namespace

QCoro::Task<HomeSyncService::LocalConversations>
HomeSyncService::_readLocalConversations(std::optional<QSet<QString>> withMessages)
{
    // The first use makes the file and its schema; the pool's connection needs them.
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<LocalConversations()> job = [connections = m_connections, path, withMessages] {
        const HomeSyncConnections::Lease db(connections, path);
        return storesReadLocal(db, withMessages);
    };
    LocalConversations local = co_await HomeSyncPool::run<LocalConversations>(std::move(job));
    co_return local;
}

QCoro::Task<HomeSyncService::AppliedRows> HomeSyncService::_applyRows(HomeSyncSnapshot merged)
{
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<AppliedRows()> job = [connections = m_connections, path, merged] {
        const HomeSyncConnections::Lease db(connections, path);
        return storesApply(db, merged);
    };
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
    std::function<PassRead()> job = [connections = m_connections, path, request] {
        const HomeSyncConnections::Lease db(connections, path);
        return storesPassRead(db, request);
    };
    PassRead read = co_await HomeSyncPool::run<PassRead>(std::move(job));
    co_return read;
}

QCoro::Task<HomeSyncService::MergedRows> HomeSyncService::_mergeAndApplyRows(HomeSyncSnapshot own,
                                                                             HomeSyncSnapshot other)
{
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<MergedRows()> job = [connections = m_connections, path, own, other] {
        const HomeSyncConnections::Lease db(connections, path);
        return storesMergeApply(db, own, other);
    };
    MergedRows result = co_await HomeSyncPool::run<MergedRows>(std::move(job));
    co_return result;
}

QCoro::Task<HomeSyncService::HostRows> HomeSyncService::_hostMergeRows(HomeSyncSnapshot parts,
                                                                       HomeSyncSnapshot requester)
{
    co_await database.database();
    const QString path = DatabaseService::databasePath();
    std::function<HostRows()> job = [connections = m_connections, path, parts, requester] {
        const HomeSyncConnections::Lease db(connections, path);
        return storesHost(db, parts, requester);
    };
    HostRows result = co_await HomeSyncPool::run<HostRows>(std::move(job));
    co_return result;
}
