#include "services/homesync/HomeSyncMerge.h"

#include "models/ChatTitle.h"
#include "services/homesync/HomeSyncTime.h"
#include "utils/JsonSupport.h"

#include <QHashFunctions>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

HomeSyncMerge::CollapsedFolders HomeSyncMerge::collapseNamedFolders(const QList<ChatFolder> &folders,
                                                                    const QList<HomeSyncConversation> &conversations)
{
    return collapseNamedFolders(folders, conversations, Timestamp::now());
}

HomeSyncMerge::CollapsedFolders HomeSyncMerge::collapseNamedFolders(const QList<ChatFolder> &folders,
                                                                    const QList<HomeSyncConversation> &conversations,
                                                                    const Timestamp &now)
{
    CollapsedFolders result;
    result.conversations = conversations;

    // Members of a folder: its own ids and the conversations that name it.
    auto memberCount = [&](const ChatFolder &folder) {
        QSet<QString> members(folder.conversationIds.cbegin(), folder.conversationIds.cend());
        for (const HomeSyncConversation &entry : conversations) {
            if (entry.conversation.folderId == folder.id) members.insert(entry.conversation.id);
        }
        return members.size();
    };

    QList<ChatFolder> blankNamed;
    QStringList groupOrder;
    QHash<QString, QList<ChatFolder>> groups;
    for (const ChatFolder &folder : folders) {
        const QString key = folder.name.trimmed().toLower();
        if (key.isEmpty()) {
            blankNamed.append(folder);
            continue;
        }
        if (!groups.contains(key)) groupOrder.append(key);
        groups[key].append(folder);
    }

    QHash<QString, QString> survivorOf;
    result.folders = blankNamed;
    for (const QString &key : std::as_const(groupOrder)) {
        QList<ChatFolder> group = groups.value(key);
        if (group.size() < 2) {
            result.folders.append(group.first());
            continue;
        }
        QList<QPair<ChatFolder, qsizetype>> ranked;
        for (const ChatFolder &folder : group)
            ranked.append({folder, memberCount(folder)});
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
            if (a.second != b.second) return a.second > b.second;
            if (a.first.updatedAt != b.first.updatedAt) return a.first.updatedAt > b.first.updatedAt;
            return a.first.sortOrder < b.first.sortOrder;
        });
        ChatFolder survivor = ranked.first().first;
        QStringList ids;
        QSet<QString> seen;
        Timestamp newest = survivor.updatedAt;
        for (const auto &[folder, count] : ranked) {
            for (const QString &id : folder.conversationIds) {
                if (!seen.contains(id)) {
                    seen.insert(id);
                    ids.append(id);
                }
            }
            if (folder.updatedAt > newest) newest = folder.updatedAt;
            if (folder.id != survivor.id) {
                survivorOf.insert(folder.id, survivor.id);
                result.mergedInto.append({folder.id, survivor.id});
                result.tombstones.append(HomeSyncTombstone{folder.id, now});
            }
        }
        survivor.conversationIds = ids;
        survivor.updatedAt = newest;
        result.folders.append(survivor);
    }

    // Conversations of merged-away folders move to the survivor. Only then is
    // the list written to: a shared list is not copied when nothing moves.
    if (!survivorOf.isEmpty()) {
        for (qsizetype i = 0; i < result.conversations.size(); ++i) {
            const std::optional<QString> &folderId = std::as_const(result.conversations)[i].conversation.folderId;
            if (!folderId || !survivorOf.contains(*folderId)) continue;
            const QString target = survivorOf.value(*folderId);
            HomeSyncConversation &entry = result.conversations[i];
            entry.conversation = entry.conversation.copyWith({.updatedAt = now, .folderId = target});
            for (ChatFolder &folder : result.folders) {
                if (folder.id == target && !folder.conversationIds.contains(entry.conversation.id)) {
                    folder.conversationIds.append(entry.conversation.id);
                    folder.updatedAt = now;
                }
            }
        }
    }
    if (result.folders.isEmpty()) return result;

    // Every folder's ids: first those of unknown conversations (old order), then
    // the known conversations that name the folder (conversation list order).
    // One walk of the conversations finds every folder's members.
    QSet<QString> known;
    known.reserve(result.conversations.size());
    QHash<QString, QStringList> namedBy;
    for (const HomeSyncConversation &entry : std::as_const(result.conversations)) {
        known.insert(entry.conversation.id);
        if (entry.conversation.folderId) namedBy[*entry.conversation.folderId].append(entry.conversation.id);
    }
    for (ChatFolder &folder : result.folders) {
        QStringList rebuilt;
        for (const QString &id : std::as_const(folder.conversationIds)) {
            if (!known.contains(id)) rebuilt.append(id);
        }
        // Known ids never equal the unknown ones above; only a repeated
        // conversation in the list could come twice.
        QSet<QString> added;
        for (const QString &id : namedBy.value(folder.id)) {
            if (added.contains(id)) continue;
            added.insert(id);
            rebuilt.append(id);
        }
        folder.conversationIds = rebuilt;
    }
    return result;
}

QList<HomeSyncTombstone> HomeSyncMerge::mergeTombstones(const QList<HomeSyncTombstone> &first,
                                                        const QList<HomeSyncTombstone> &second)
{
    QList<HomeSyncTombstone> out;
    QHash<QString, qsizetype> at;
    out.reserve(first.size() + second.size());
    for (const QList<HomeSyncTombstone> *list : {&first, &second}) {
        for (const HomeSyncTombstone &tombstone : *list) {
            const auto found = at.constFind(tombstone.id);
            if (found == at.cend()) {
                at.insert(tombstone.id, out.size());
                out.append(tombstone);
            } else if (tombstone.deletedAt > out[*found].deletedAt) {
                out[*found] = tombstone;
            }
        }
    }
    return out;
}

namespace
{

QHash<QString, Timestamp> mergeTimesById(const QList<HomeSyncTombstone> &tombstones)
{
    QHash<QString, Timestamp> out;
    out.reserve(tombstones.size());
    for (const HomeSyncTombstone &tombstone : tombstones)
        out.insert(tombstone.id, tombstone.deletedAt);
    return out;
}

// Two copies with the same title from the same source: the title choice would
// keep the newer copy as it is, so it need not rank them.
bool mergeSameTitle(const ChatConversation &a, const ChatConversation &b)
{
    return a.title == b.title && ChatTitle::sourceOf(a.settings.json()) == ChatTitle::sourceOf(b.settings.json());
}

// A peer's deletion cannot be dated later than this side's clock.
QList<HomeSyncTombstone> mergeClampedToNow(QList<HomeSyncTombstone> tombstones, const Timestamp &now)
{
    for (HomeSyncTombstone &tombstone : tombstones) {
        if (tombstone.deletedAt > now) tombstone.deletedAt = now;
    }
    return tombstones;
}

// How many entries ahead the walks below ask for the memory they will read.
// A record's texts lie apart on the heap; once the lists outgrow the caches,
// each read would otherwise wait on memory in turn.
constexpr std::size_t kMergeAhead = 16;

// Asks for a shared block (a text's characters, a list's elements) and the
// header before it that a copy counts on. Only a hint: nothing is read.
void mergeFetch(const void *data)
{
    if (!data) return;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(data);
    __builtin_prefetch(reinterpret_cast<const void *>(address - sizeof(QArrayData)));
    __builtin_prefetch(data);
}

// The header of a shared block, to be written: a copy's count goes up there.
void mergeFetchCount(const void *data)
{
    if (!data) return;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(data);
    __builtin_prefetch(reinterpret_cast<const void *>(address - sizeof(QArrayData)), 1);
}

// Where each id of a walk was first held: open addressing over the ids'
// hashes, 8 bytes a slot. A slot keeps the hash's upper half, so an id's text
// is read again only to confirm a hash that matches, and ids are looked at in
// place (none is copied, counted or freed).
class MergeIdTable
{
public:
    explicit MergeIdTable(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot{0, -1});
        m_mask = capacity - 1;
    }

    void fetch(std::size_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

    // The value in the first slot the hash probes when its tag matches, else -1.
    qint32 peek(std::size_t hash) const
    {
        const Slot &slot = m_slots[hash & m_mask];
        return slot.tag == tagOf(hash) ? slot.value : -1;
    }

    // The value held for an id, or -1 after holding `value` for it; `sameId`
    // tells whether a value held before is for this id.
    template <typename SameId> qint32 findOrInsert(std::size_t hash, qint32 value, SameId sameId)
    {
        const quint32 tag = tagOf(hash);
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.value < 0) {
                slot = Slot{tag, value};
                return -1;
            }
            if (slot.tag == tag && sameId(slot.value)) return slot.value;
        }
    }

private:
    struct Slot {
        quint32 tag;
        qint32 value;
    };
    static quint32 tagOf(std::size_t hash) { return quint32(quint64(hash) >> 32); }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

// One conversation met on both sides: the messages of every copy, one per id
// (a message both hold as the later change has it), less those that a
// deletion of either side names, oldest first; the deletions of both; the
// record's message ids as the messages now are. Nothing a device added is
// lost because another device changed the conversation later.
HomeSyncConversation mergeMessageUnion(const ChatConversation &record, const HomeSyncConversation &winner,
                                       const std::vector<const HomeSyncConversation *> &losers)
{
    QList<HomeSyncTombstone> deletions = winner.deletedMessages;
    for (const HomeSyncConversation *loser : losers)
        deletions = HomeSyncMerge::mergeTombstones(deletions, loser->deletedMessages);
    QSet<QString> deleted;
    deleted.reserve(deletions.size());
    for (const HomeSyncTombstone &tombstone : std::as_const(deletions))
        deleted.insert(tombstone.id);
    QSet<QString> taken;
    taken.reserve(winner.messages.size());
    bool changed = false;
    for (const ChatMessage &message : winner.messages) {
        if (deleted.contains(message.id)) changed = true;
        taken.insert(message.id);
    }
    for (const HomeSyncConversation *loser : losers) {
        for (const ChatMessage &message : loser->messages) {
            if (!taken.contains(message.id) && !deleted.contains(message.id)) changed = true;
        }
    }
    // The usual case: the later copy already holds all there is.
    if (!changed) return HomeSyncConversation{record, winner.messages, std::move(deletions)};

    QList<ChatMessage> messages;
    messages.reserve(winner.messages.size());
    taken.clear();
    bool reordered = false;
    const auto take = [&](const ChatMessage &message) {
        if (deleted.contains(message.id) || taken.contains(message.id)) return;
        taken.insert(message.id);
        if (!messages.isEmpty() && message.timestamp < messages.last().timestamp) reordered = true;
        messages.append(message);
    };
    for (const ChatMessage &message : winner.messages)
        take(message);
    for (const HomeSyncConversation *loser : losers) {
        for (const ChatMessage &message : loser->messages)
            take(message);
    }
    if (reordered) {
        std::stable_sort(messages.begin(), messages.end(),
                         [](const ChatMessage &a, const ChatMessage &b) { return a.timestamp < b.timestamp; });
    }
    HomeSyncConversation merged{record, std::move(messages), std::move(deletions)};
    merged.conversation.messageIds.clear();
    for (const ChatMessage &message : std::as_const(merged.messages))
        merged.conversation.messageIds.append(message.id);
    return merged;
}

// The conversations of both sides, one per id in the order first met (own
// first). A tombstone drops every copy not changed after it; of two copies the
// later change's record wins (own on equal times), with the title the title
// rule picks, and the messages of both are kept (mergeMessageUnion). Built in
// passes over compact arrays, each asking ahead for the scattered texts its
// next entries read.
QList<HomeSyncConversation> mergeConversations(const QList<HomeSyncConversation> &own,
                                               const QList<HomeSyncConversation> &other,
                                               const QHash<QString, Timestamp> &deletedAt)
{
    // The entries no tombstone drops, each id hashed once.
    struct Walked {
        const HomeSyncConversation *entry;
        std::size_t hash;
        QStringView id;
    };
    std::vector<Walked> walk;
    walk.reserve(std::size_t(own.size() + other.size()));
    const std::size_t seed = QHashSeed::globalSeed();
    for (const QList<HomeSyncConversation> *list : {&own, &other}) {
        const HomeSyncConversation *data = list->constData();
        const std::size_t size = std::size_t(list->size());
        for (std::size_t i = 0; i < size; ++i) {
            if (i + kMergeAhead < size) mergeFetch(data[i + kMergeAhead].conversation.id.constData());
            const ChatConversation &conversation = data[i].conversation;
            if (!deletedAt.isEmpty()) {
                const auto deleted = deletedAt.constFind(conversation.id);
                if (deleted != deletedAt.cend() && !(*deleted < conversation.updatedAt)) continue;
            }
            walk.push_back(Walked{&data[i], qHash(QStringView(conversation.id), seed), conversation.id});
        }
    }

    // Each entry's held id; the first entry of each id, and the later ones.
    MergeIdTable table(walk.size());
    std::vector<qint32> heldOf(walk.size());
    std::vector<std::size_t> firstOf;
    std::vector<std::size_t> repeats;
    firstOf.reserve(walk.size());
    for (std::size_t k = 0; k < walk.size(); ++k) {
        if (k + kMergeAhead < walk.size()) table.fetch(walk[k + kMergeAhead].hash);
        if (k + kMergeAhead / 2 < walk.size()) {
            // The slot asked for earlier has come: ask for the id it may name.
            const qint32 candidate = table.peek(walk[k + kMergeAhead / 2].hash);
            if (candidate >= 0) mergeFetch(walk[firstOf[std::size_t(candidate)]].id.data());
        }
        const QStringView id = walk[k].id;
        const qint32 found = table.findOrInsert(walk[k].hash, qint32(firstOf.size()),
                                                [&](qint32 held) { return walk[firstOf[std::size_t(held)]].id == id; });
        if (found < 0) {
            heldOf[k] = qint32(firstOf.size());
            firstOf.push_back(k);
        } else {
            heldOf[k] = found;
            repeats.push_back(k);
        }
    }

    // Later copies against the held one, in walk order. A held record is noted
    // apart only when the title choice changed it.
    struct Held {
        const HomeSyncConversation *source;
        qint32 record;
    };
    std::vector<Held> held;
    held.reserve(firstOf.size());
    for (const std::size_t k : firstOf)
        held.push_back(Held{walk[k].entry, -1});
    std::vector<ChatConversation> records;
    const auto recordOf = [&records](const Held &entry) -> const ChatConversation & {
        return entry.record >= 0 ? records[std::size_t(entry.record)] : entry.source->conversation;
    };
    // The copies each held entry won against, whose messages it takes too.
    std::vector<std::vector<const HomeSyncConversation *>> losers(held.size());
    for (std::size_t r = 0; r < repeats.size(); ++r) {
        if (r + kMergeAhead < repeats.size()) {
            const std::size_t k = repeats[r + kMergeAhead];
            __builtin_prefetch(&walk[k].entry->conversation.title);
            __builtin_prefetch(&held[std::size_t(heldOf[k])].source->conversation.title);
        }
        if (r + kMergeAhead / 2 < repeats.size()) {
            const std::size_t k = repeats[r + kMergeAhead / 2];
            mergeFetch(walk[k].entry->conversation.title.constData());
            mergeFetch(recordOf(held[std::size_t(heldOf[k])]).title.constData());
        }
        const std::size_t k = repeats[r];
        const HomeSyncConversation &entry = *walk[k].entry;
        Held &current = held[std::size_t(heldOf[k])];
        const ChatConversation &record = recordOf(current);
        const bool sameTitle = mergeSameTitle(entry.conversation, record);
        std::optional<ChatConversation> chosen;
        if (entry.conversation.updatedAt > record.updatedAt) {
            if (!sameTitle) chosen = ChatTitle::preferStableTitle(record, entry.conversation);
            losers[std::size_t(heldOf[k])].push_back(current.source);
            current.source = &entry;
            current.record = -1;
        } else {
            if (!sameTitle) chosen = ChatTitle::preferStableTitle(entry.conversation, record);
            losers[std::size_t(heldOf[k])].push_back(&entry);
        }
        if (chosen) {
            current.record = qint32(records.size());
            records.push_back(std::move(*chosen));
        }
    }

    // The result, copied once (a loser is never copied).
    QList<HomeSyncConversation> conversations;
    conversations.reserve(qsizetype(held.size()));
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (i + kMergeAhead < held.size()) {
            const HomeSyncConversation *next = held[i + kMergeAhead].source;
            __builtin_prefetch(&next->conversation.id);
            __builtin_prefetch(&next->conversation.messageIds);
            __builtin_prefetch(&next->messages);
        }
        if (i + kMergeAhead / 2 < held.size()) {
            const Held &next = held[i + kMergeAhead / 2];
            const ChatConversation &record = recordOf(next);
            mergeFetchCount(record.id.constData());
            mergeFetchCount(record.title.constData());
            mergeFetchCount(record.messageIds.constData());
            mergeFetchCount(next.source->messages.constData());
        }
        if (losers[i].empty()) {
            conversations.emplaceBack(recordOf(held[i]), held[i].source->messages, held[i].source->deletedMessages);
        } else {
            conversations.append(mergeMessageUnion(recordOf(held[i]), *held[i].source, losers[i]));
        }
    }
    return conversations;
}

} // namespace

HomeSyncSnapshot HomeSyncMerge::merge(const HomeSyncSnapshot &own, const HomeSyncSnapshot &other)
{
    return merge(own, other, Timestamp::now());
}

HomeSyncSnapshot HomeSyncMerge::merge(const HomeSyncSnapshot &own, const HomeSyncSnapshot &other, const Timestamp &now)
{
    const QList<HomeSyncTombstone> conversationTombstones =
        mergeTombstones(own.deletedConversations, mergeClampedToNow(other.deletedConversations, now));
    const QList<HomeSyncTombstone> folderTombstones =
        mergeTombstones(own.deletedFolders, mergeClampedToNow(other.deletedFolders, now));
    const QHash<QString, Timestamp> deletedConversationAt = mergeTimesById(conversationTombstones);
    const QHash<QString, Timestamp> deletedFolderAt = mergeTimesById(folderTombstones);

    // Conversations: the later change's record wins, own wins ties, the
    // messages of both stay but for deleted ones; a deletion wins over a copy
    // not changed after it.
    const QList<HomeSyncConversation> conversations =
        mergeConversations(own.conversations, other.conversations, deletedConversationAt);

    // Folders: taken whole, the later change wins.
    QList<ChatFolder> folders;
    QHash<QString, qsizetype> folderAt;
    for (const QList<ChatFolder> *list : {&own.folders, &other.folders}) {
        for (const ChatFolder &folder : *list) {
            const auto deleted = deletedFolderAt.constFind(folder.id);
            if (deleted != deletedFolderAt.cend() && !(*deleted < folder.updatedAt)) continue;
            const auto held = folderAt.constFind(folder.id);
            if (held == folderAt.cend()) {
                folderAt.insert(folder.id, folders.size());
                folders.append(folder);
            } else if (folder.updatedAt > folders[*held].updatedAt) {
                folders[*held] = folder;
            }
        }
    }
    const CollapsedFolders collapsed = collapseNamedFolders(folders, conversations, now);

    // The persona switch follows the side that changed it last; the peer wins ties.
    const Timestamp ownStamp = own.personasUpdatedAt.value_or(HomeSyncTime::epoch());
    const Timestamp otherStamp = other.personasUpdatedAt.value_or(HomeSyncTime::epoch());
    const HomeSyncSnapshot &decider = ownStamp > otherStamp ? own : other;
    QStringList syncSet;
    if (decider.personasEnabled) {
        QSet<QString> seen;
        for (const QString &id : decider.syncPersonaIds) {
            if (!seen.contains(id)) {
                seen.insert(id);
                syncSet.append(id);
            }
        }
    }

    const QList<HomeSyncTombstone> personaTombstones =
        mergeTombstones(own.deletedPersonas, mergeClampedToNow(other.deletedPersonas, now));
    const QList<HomeSyncTombstone> memoryTombstones =
        mergeTombstones(own.deletedMemories, mergeClampedToNow(other.deletedMemories, now));
    const QHash<QString, Timestamp> deletedPersonaAt = mergeTimesById(personaTombstones);

    HomeSyncSnapshot result;
    result.folders = collapsed.folders;
    result.conversations = collapsed.conversations;
    result.deletedConversations = conversationTombstones;
    result.deletedFolders = mergeTombstones(folderTombstones, collapsed.tombstones);
    for (const HomeSyncPersonaInfo &info : mergePersonaCatalog(own.personaCatalog, other.personaCatalog)) {
        const auto deleted = deletedPersonaAt.constFind(info.id);
        if (deleted == deletedPersonaAt.cend() || info.updatedAt > *deleted) result.personaCatalog.append(info);
    }
    for (const HomeSyncPersona &persona : mergePersonas(own.personas, other.personas, syncSet)) {
        const auto deleted = deletedPersonaAt.constFind(persona.prompt.id);
        if (deleted != deletedPersonaAt.cend() && !(persona.prompt.updatedAt > *deleted)) continue;
        result.personas.append(withoutDeletedMemories(persona, memoryTombstones));
    }
    for (const QString &id : std::as_const(syncSet)) {
        if (!deletedPersonaAt.contains(id)) result.syncPersonaIds.append(id);
    }
    result.personasEnabled = decider.personasEnabled;
    result.personasUpdatedAt = decider.personasUpdatedAt;
    result.deletedPersonas = personaTombstones;
    result.deletedMemories = memoryTombstones;
    result.files = other.files;
    result.fileSync = other.fileSync;
    return result;
}

QList<HomeSyncPersona> HomeSyncMerge::mergePersonas(const QList<HomeSyncPersona> &first,
                                                    const QList<HomeSyncPersona> &second, const QStringList &syncIds)
{
    QList<HomeSyncPersona> out;
    if (syncIds.isEmpty()) return out;
    const QSet<QString> wanted(syncIds.cbegin(), syncIds.cend());
    QHash<QString, qsizetype> at;
    for (const QList<HomeSyncPersona> *list : {&first, &second}) {
        for (const HomeSyncPersona &persona : *list) {
            if (!wanted.contains(persona.prompt.id)) continue;
            const auto held = at.constFind(persona.prompt.id);
            if (held == at.cend()) {
                at.insert(persona.prompt.id, out.size());
                out.append(persona);
            } else {
                out[*held] = pickPersona(out[*held], persona);
            }
        }
    }
    return out;
}

HomeSyncPersona HomeSyncMerge::pickPersona(const HomeSyncPersona &held, const HomeSyncPersona &incoming)
{
    const bool incomingWins = incoming.prompt.updatedAt > held.prompt.updatedAt;
    const HomeSyncPersona &winner = incomingWins ? incoming : held;
    const HomeSyncPersona &loser = incomingWins ? held : incoming;
    HomeSyncPersona result;
    result.prompt = winner.prompt;
    if (winner.avatarBase64 && !winner.avatarBase64->isEmpty()) {
        result.avatarBase64 = winner.avatarBase64;
        result.avatarExt = winner.avatarExt;
    } else if (winner.prompt.avatarPath && !winner.prompt.avatarPath->isEmpty()) {
        result.avatarExt = winner.avatarExt;
    } else {
        result.avatarBase64 = loser.avatarBase64;
        result.avatarExt = loser.avatarExt ? loser.avatarExt : winner.avatarExt;
    }
    result.memories = mergePersonaMemories(held.memories, incoming.memories);
    return result;
}

QList<JsonObject> HomeSyncMerge::mergePersonaMemories(const QList<JsonObject> &first, const QList<JsonObject> &second)
{
    QList<JsonObject> out;
    QHash<QString, qsizetype> at;
    for (const QList<JsonObject> *list : {&first, &second}) {
        for (const JsonObject &entry : *list) {
            const QString key = memoryKey(entry.json());
            const auto held = at.constFind(key);
            if (held == at.cend()) {
                at.insert(key, out.size());
                out.append(entry);
            } else if (memoryStamp(entry.json()) > memoryStamp(out[*held].json())) {
                out[*held] = entry;
            }
        }
    }
    return out;
}

HomeSyncPersona HomeSyncMerge::withoutDeletedMemories(const HomeSyncPersona &persona,
                                                      const QList<HomeSyncTombstone> &memoryTombstones)
{
    if (memoryTombstones.isEmpty() || persona.memories.isEmpty()) return persona;
    const QHash<QString, Timestamp> deletedAt = mergeTimesById(mergeTombstones(memoryTombstones, {}));
    QList<JsonObject> kept;
    for (const JsonObject &entry : persona.memories) {
        const auto deleted = deletedAt.constFind(memoryKey(entry.json()));
        if (deleted != deletedAt.cend() && !(memoryStamp(entry.json()) > *deleted)) continue;
        kept.append(entry);
    }
    if (kept.size() == persona.memories.size()) return persona;
    HomeSyncPersona copy = persona;
    copy.memories = kept;
    return copy;
}

QList<HomeSyncPersonaInfo> HomeSyncMerge::mergePersonaCatalog(const QList<HomeSyncPersonaInfo> &first,
                                                              const QList<HomeSyncPersonaInfo> &second)
{
    QList<HomeSyncPersonaInfo> out;
    QHash<QString, qsizetype> at;
    for (const QList<HomeSyncPersonaInfo> *list : {&first, &second}) {
        for (const HomeSyncPersonaInfo &entry : *list) {
            if (entry.id.isEmpty()) continue;
            const auto found = at.constFind(entry.id);
            if (found == at.cend()) {
                at.insert(entry.id, out.size());
                out.append(entry);
                continue;
            }
            HomeSyncPersonaInfo &held = out[*found];
            HomeSyncPersonaInfo next;
            if (!(held.updatedAt < entry.updatedAt)) {
                next = held;
                if (!next.color) next.color = entry.color;
            } else {
                next = entry;
                if (!next.color) next.color = held.color;
            }
            next.memoryCount = std::max(held.memoryCount, entry.memoryCount);
            next.hasAvatar = held.hasAvatar || entry.hasAvatar;
            held = next;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const HomeSyncPersonaInfo &a, const HomeSyncPersonaInfo &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

QString HomeSyncMerge::memoryKey(const nlohmann::ordered_json &entry)
{
    const auto text = [&entry](const char *key) -> QString {
        if (!entry.is_object()) return {};
        const Json::Value *value = Json::find(entry, key);
        return value ? Json::textOf(*value) : QString();
    };
    QString scope = text("scope").trimmed();
    if (scope.isEmpty()) scope = QStringLiteral("global");
    QString persona;
    if (scope != QLatin1String("global")) {
        const bool hasCamel = entry.is_object() && Json::find(entry, "personaId");
        persona = (hasCamel ? text("personaId") : text("persona_id")).trimmed();
    }
    return scope + u'|' + persona + u'|' + text("content").trimmed().toLower();
}

Timestamp HomeSyncMerge::memoryStamp(const nlohmann::ordered_json &entry)
{
    for (const char *key : {"updatedAt", "createdAt"}) {
        const Json::Value *value = entry.is_object() ? Json::find(entry, key) : nullptr;
        if (!value || !value->is_string()) continue;
        if (const std::optional<Timestamp> time = HomeSyncTime::parse(Json::toQString(*value))) return *time;
    }
    return HomeSyncTime::epoch();
}
