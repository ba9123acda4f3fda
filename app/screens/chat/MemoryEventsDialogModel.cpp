/*
 * Lists the memory changes of one reply and reverts a chosen one. open() stores the message id and
 * fills m_events through reload(); undoAt() passes one event to the memory service, waits, and
 * reloads whether or not the undo succeeded. events() keeps the order of m_events, so a row's
 * position is the index undo() takes.
 */
#include "screens/chat/MemoryEventsDialogModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"

#include <QVariantMap>

MemoryEventsDialogModel::MemoryEventsDialogModel(QObject *parent) : QObject(parent) {}

QVariantList MemoryEventsDialogModel::events() const
{
    QVariantList out;
    for (const MemoryEvent &event : m_events) {
        const QString icon =
            event.kind == MemoryEvent::Kind::created
                ? QStringLiteral("add_circle")
                : (event.kind == MemoryEvent::Kind::updated ? QStringLiteral("edit_note") : QStringLiteral("delete"));
        out.append(QVariantMap{{QStringLiteral("icon"), icon},
                               {QStringLiteral("content"), event.content},
                               {QStringLiteral("subtitle"), subtitleFor(event)}});
    }
    return out;
}

QString MemoryEventsDialogModel::subtitleFor(const MemoryEvent &event)
{
    const char *key = "memoryEventSaved";
    if (event.kind == MemoryEvent::Kind::updated) key = "memoryEventUpdated";
    if (event.kind == MemoryEvent::Kind::deleted) key = "memoryEventDeleted";
    return AppLocalizations::instance().format(QLatin1String(key), {{QStringLiteral("category"), event.category}});
}

void MemoryEventsDialogModel::open(const QString &messageId)
{
    m_messageId = messageId;
    reload();
}

void MemoryEventsDialogModel::reload()
{
    m_events =
        (m_chat && !m_messageId.isEmpty()) ? m_chat->openChat().memoryEventsFor(m_messageId) : QList<MemoryEvent>();
    // Sent even when the list is the same, because messageId notifies through this signal too.
    Q_EMIT eventsChanged();
}

void MemoryEventsDialogModel::undo(int index)
{
    // The task is dropped but the coroutine runs on; its outcome shows through busy and events.
    undoAt(index);
}

QCoro::Task<bool> MemoryEventsDialogModel::undoAt(int index)
{
    // One undo at a time: a second tap on a row being undone must not revert twice.
    if (m_busy || !m_chat || index < 0 || index >= m_events.size()) co_return false;
    // The dialog model may be destroyed during the await, so members are touched afterwards only
    // if this pointer still holds.
    QPointer<MemoryEventsDialogModel> self(this);
    const QPointer<ChatProvider> chat = m_chat;
    m_busy = true;
    Q_EMIT busyChanged();
    const bool undone = co_await chat->memory().undoMemoryEvent(m_messageId, m_events.at(index));
    if (!self) co_return undone;
    m_busy = false;
    Q_EMIT busyChanged();
    reload();
    co_return undone;
}
