#pragma once

#include "models/ChatFolder.h"
#include "services/homesync/HomeSyncConversation.h"
#include "services/homesync/HomeSyncTombstone.h"

#include <QHash>
#include <QList>

// The folder merge rule of home sync: folders whose names are equal once trimmed
// and lower-cased become one. Pure.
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
};
