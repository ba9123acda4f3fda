/*
 * Keeps a copy of one message's memory events, from which the row's count, icon and label key are
 * derived. A new provider, a new message id and the engine's notifications all end in reload(),
 * which replaces the copy and signals only when the list differs. Without a provider or an id the
 * list is empty.
 */
#include "screens/chat/MemoryEventRow.h"

#include "providers/chat/ChatProvider.h"

#include <algorithm>

MemoryEventRow::MemoryEventRow(QObject *parent) : QObject(parent) {}

void MemoryEventRow::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    // Must come before the new connect, or the former engine would go on driving reload() after a
    // switch.
    QObject::disconnect(m_connection);
    m_chat = provider;
    // The engine notifies for much more than memory; reload() publishes only real changes.
    if (m_chat) m_connection = connect(m_chat, &ChatProvider::changed, this, &MemoryEventRow::reload);
    Q_EMIT sourceChanged();
    reload();
}

ChatProvider *MemoryEventRow::chatProvider() const
{
    return m_chat;
}

void MemoryEventRow::setMessageId(const QString &id)
{
    if (m_messageId == id) return;
    m_messageId = id;
    Q_EMIT sourceChanged();
    reload();
}

QString MemoryEventRow::labelKey() const
{
    if (allLore()) return QStringLiteral("memoryScopeLore");
    return anyUpdate() ? QStringLiteral("memoryUpdates") : QStringLiteral("memorySaved");
}

bool MemoryEventRow::allLore(const QList<MemoryEvent> &events)
{
    // all_of is true for an empty range, so without this check a row with no events would count as
    // lore.
    return !events.isEmpty() &&
           std::all_of(events.begin(), events.end(), [](const MemoryEvent &e) { return e.scope == MemoryScope::lore; });
}

bool MemoryEventRow::anyUpdate(const QList<MemoryEvent> &events)
{
    return std::any_of(events.begin(), events.end(),
                       [](const MemoryEvent &e) { return e.kind != MemoryEvent::Kind::created; });
}

void MemoryEventRow::reload()
{
    QList<MemoryEvent> next =
        (m_chat && !m_messageId.isEmpty()) ? m_chat->openChat().memoryEventsFor(m_messageId) : QList<MemoryEvent>();
    if (next == m_events) return;
    m_events = std::move(next);
    Q_EMIT eventsChanged();
}
