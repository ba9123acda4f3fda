/*
 * Forwards three chat signals to home sync: a pause cancels the pending schedule, a schedule
 * request sets one, and a deletion passes on the id. With `sync` as context object, the
 * connections end when it is destroyed.
 */
#include "providers/ChatSyncGate.h"

#include "providers/chat/ChatProvider.h"
#include "services/homesync/HomeSyncService.h"

#include <QPointer>

void ChatSyncGate::connect(ChatProvider &chat, HomeSyncService &sync)
{
    const QPointer<HomeSyncService> target = &sync;
    QObject::connect(&chat, &ChatProvider::syncPauseRequested, &sync, [target] {
        if (target) target->cancelPendingSchedule();
    });
    QObject::connect(&chat, &ChatProvider::syncScheduleRequested, &sync, [target] {
        if (target) target->schedule();
    });
    QObject::connect(&chat, &ChatProvider::conversationDeleted, &sync, [target](const QString &id) {
        if (target) target->rememberDeletedConversation(id);
    });
}
