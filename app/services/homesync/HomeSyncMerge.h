#pragma once

#include "models/ChatFolder.h"
#include "services/homesync/HomeSyncConversation.h"
#include "services/homesync/HomeSyncPersona.h"
#include "services/homesync/HomeSyncPersonaInfo.h"
#include "services/homesync/HomeSyncSnapshot.h"
#include "services/homesync/HomeSyncTombstone.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

// The merge rules of home sync: both sides merge the same way, so each ends up
// with the same union. Deletions outrank what did not change after them, the
// later change of a record wins whole (a conversation's messages are united,
// less the deleted ones), same-named folders fold into one.
// Pure functions; the only outside input is the current time.
class HomeSyncMerge
{
public:
    struct CollapsedFolders {
        QList<HomeSyncConversation> conversations;
        QList<HomeSyncTombstone> tombstones;
        QList<ChatFolder> folders;
        // Merged-away folder id -> id of the folder that took its place; in the
        // order the folders were merged.
        QList<QPair<QString, QString>> mergedInto;
    };

    // `own` is this side's snapshot, `other` the peer's. A peer's deletion dated
    // after `now` counts as dated now, so a peer's clock running ahead cannot keep
    // a record deleted against later edits made here.
    static HomeSyncSnapshot merge(const HomeSyncSnapshot &own, const HomeSyncSnapshot &other);
    static HomeSyncSnapshot merge(const HomeSyncSnapshot &own, const HomeSyncSnapshot &other, const Timestamp &now);

    // One tombstone per id, the latest time; ids in the order first met.
    static QList<HomeSyncTombstone> mergeTombstones(const QList<HomeSyncTombstone> &first,
                                                    const QList<HomeSyncTombstone> &second);

    // The survivor of a group is the folder with the most member conversations
    // (its own ids plus the conversations that name it), then the newest, then the
    // lowest sort order. It keeps its id, name, colour, creation time and place,
    // takes the union of the group's ids and the newest change time. Conversations
    // of merged-away folders move to it (stamped with the time of the call).
    // Folders with a blank name are never merged. `now` is the time of the call.
    static CollapsedFolders collapseNamedFolders(const QList<ChatFolder> &folders,
                                                 const QList<HomeSyncConversation> &conversations);
    static CollapsedFolders collapseNamedFolders(const QList<ChatFolder> &folders,
                                                 const QList<HomeSyncConversation> &conversations,
                                                 const Timestamp &now);

    // The personas of both lists whose id is in `syncIds`, one per id.
    static QList<HomeSyncPersona> mergePersonas(const QList<HomeSyncPersona> &first,
                                                const QList<HomeSyncPersona> &second, const QStringList &syncIds);
    static HomeSyncPersona pickPersona(const HomeSyncPersona &held, const HomeSyncPersona &incoming);
    static QList<JsonObject> mergePersonaMemories(const QList<JsonObject> &first, const QList<JsonObject> &second);
    static HomeSyncPersona withoutDeletedMemories(const HomeSyncPersona &persona,
                                                  const QList<HomeSyncTombstone> &memoryTombstones);
    // Sorted by lower-cased name.
    static QList<HomeSyncPersonaInfo> mergePersonaCatalog(const QList<HomeSyncPersonaInfo> &first,
                                                          const QList<HomeSyncPersonaInfo> &second);

    // "<scope>|<persona>|<content lower-cased>" of a memory entry or a recorded
    // memory deletion: two memories with the same key are one memory.
    static QString memoryKey(const nlohmann::ordered_json &entry);
    // "updatedAt", else "createdAt", else the epoch.
    static Timestamp memoryStamp(const nlohmann::ordered_json &entry);
};
