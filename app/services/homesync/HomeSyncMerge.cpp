#include "services/homesync/HomeSyncMerge.h"

#include <QSet>

#include <algorithm>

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

    // Conversations of merged-away folders move to the survivor.
    for (HomeSyncConversation &entry : result.conversations) {
        const std::optional<QString> &folderId = entry.conversation.folderId;
        if (!folderId || !survivorOf.contains(*folderId)) continue;
        const QString target = survivorOf.value(*folderId);
        entry.conversation = entry.conversation.copyWith({.updatedAt = now, .folderId = target});
        for (ChatFolder &folder : result.folders) {
            if (folder.id == target && !folder.conversationIds.contains(entry.conversation.id)) {
                folder.conversationIds.append(entry.conversation.id);
                folder.updatedAt = now;
            }
        }
    }

    // Every folder's ids: first those of unknown conversations (old order), then
    // the known conversations that name the folder (conversation list order).
    QSet<QString> known;
    for (const HomeSyncConversation &entry : std::as_const(result.conversations))
        known.insert(entry.conversation.id);
    for (ChatFolder &folder : result.folders) {
        QStringList rebuilt;
        for (const QString &id : std::as_const(folder.conversationIds)) {
            if (!known.contains(id)) rebuilt.append(id);
        }
        for (const HomeSyncConversation &entry : std::as_const(result.conversations)) {
            if (entry.conversation.folderId == folder.id && !rebuilt.contains(entry.conversation.id))
                rebuilt.append(entry.conversation.id);
        }
        folder.conversationIds = rebuilt;
    }
    return result;
}
