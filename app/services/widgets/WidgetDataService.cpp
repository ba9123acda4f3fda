#include "services/widgets/WidgetDataService.h"

#include "models/ChatFolder.h"

#include <algorithm>

QList<QVariantMap> WidgetDataService::topFolderEntries(const QList<ChatFolder> &folders)
{
    QList<ChatFolder> ordered = folders;
    std::stable_sort(ordered.begin(), ordered.end(), [](const ChatFolder &a, const ChatFolder &b) {
        return a.conversationIds.size() > b.conversationIds.size();
    });
    QList<QVariantMap> entries;
    for (const ChatFolder &folder : std::as_const(ordered)) {
        if (folder.conversationIds.isEmpty() || entries.size() == 4) continue;
        entries.append(QVariantMap{{QStringLiteral("id"), folder.id},
                                   {QStringLiteral("name"), folder.name},
                                   {QStringLiteral("count"), int(folder.conversationIds.size())},
                                   {QStringLiteral("color"), folder.color ? QVariant(*folder.color) : QVariant()}});
    }
    return entries;
}

QCoro::Task<void> WidgetDataService::updateTopFolders(QList<ChatFolder> folders)
{
    // No home-screen extension on the desktop: nothing leaves the application.
    (void)topFolderEntries(folders);
    co_return;
}
