#include "models/HomeConversationFilter.h"

#include <QHash>
#include <QSet>

QList<ChatConversation> filterHomeConversations(const QList<ChatConversation> &conversations,
                                                const std::optional<QString> &openFolderId, bool groupsWanted,
                                                const QString &query)
{
    const QString needle = query.toLower();
    QList<ChatConversation> out;
    for (const ChatConversation &c : conversations) {
        if (openFolderId) {
            if (c.folderId != openFolderId) continue;
        } else if (c.isGroupChat() != groupsWanted) {
            continue;
        }
        if (!needle.isEmpty() && !c.title.toLower().contains(needle)) continue;
        out.append(c);
    }
    return out;
}

int folderConversationCount(const QList<ChatConversation> &conversations, const std::optional<QString> &folderId)
{
    int count = 0;
    for (const ChatConversation &c : conversations)
        if (c.folderId == folderId) ++count;
    return count;
}

QList<HomeDisplayItem> buildHomeDisplayItems(const QList<ChatConversation> &visible)
{
    QSet<QString> rootIds;
    QHash<QString, QList<const ChatConversation *>> children;
    for (const ChatConversation &c : visible) {
        if (!c.parentConversationId)
            rootIds.insert(c.id);
        else
            children[*c.parentConversationId].append(&c);
    }
    QList<HomeDisplayItem> items;
    items.reserve(visible.size());
    for (const ChatConversation &c : visible) {
        if (c.parentConversationId) continue;
        items.append({c, false});
        for (const ChatConversation *child : children.value(c.id))
            items.append({*child, true});
    }
    for (const ChatConversation &c : visible) {
        if (c.parentConversationId && !rootIds.contains(*c.parentConversationId)) items.append({c, true});
    }
    return items;
}

QString formatHomeRowTime(const QDateTime &time, const QDateTime &now)
{
    // Whole days of difference, truncated towards zero (not calendar days).
    const qint64 days = time.msecsTo(now) / (24LL * 60 * 60 * 1000);
    if (days == 0) return time.toString(QStringLiteral("HH:mm"));
    if (days == 1) return QStringLiteral("Yesterday");
    if (days < 7) {
        static const char *const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        return QString::fromLatin1(names[time.date().dayOfWeek() - 1]);
    }
    return QStringLiteral("%1/%2/%3").arg(time.date().day()).arg(time.date().month()).arg(time.date().year());
}
