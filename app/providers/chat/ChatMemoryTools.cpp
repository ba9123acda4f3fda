// Memory writes made by the memory tools during a reply: the persona and
// scope they go to, and the events kept so the user can undo each change.
#include "providers/chat/ChatMemory.h"

#include "providers/chat/OpenChat.h"

#include <QDebug>
#include <QPointer>

#include <utility>

QCoro::Task<> ChatMemory::flushToolMemoryEvents(QString conversationId)
{
    if (m_open.pendingToolMemoryEvents().isEmpty()) co_return;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    const QList<MemoryEvent> events = std::exchange(m_open.pendingToolMemoryEvents(), {});
    // The reply's own chat, also when the user has opened another one meanwhile.
    QList<ChatMessage> messages;
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        messages = m_open.messages();
    } else {
        messages = co_await m_open.storeMessages(conversationId);
        if (alive.expired()) co_return;
    }
    if (messages.isEmpty()) co_return;
    QString target = messages.last().id;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage &m = messages[i];
        if (m.role == QLatin1String("assistant") && !m.id.startsWith(QLatin1String("temp_"))) {
            target = m.id;
            break;
        }
    }
    m_open.memoryEvents()[target].append(events);
    m_open.notifyListeners();
}

QCoro::Task<bool> ChatMemory::undoMemoryEvent(QString messageId, MemoryEvent event)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    MemoryService &store = MemoryService::instance();
    bool undone = false;
    switch (event.kind) {
    case MemoryEvent::Kind::created:
        undone = co_await store.removeItem(event.memoryId);
        break;
    case MemoryEvent::Kind::updated:
        if (event.previousContent) {
            // The text goes back; the category stays the one the change wrote.
            undone = co_await store.updateItem(event.memoryId, *event.previousContent, event.category);
        } else {
            undone = co_await store.removeItem(event.memoryId);
        }
        break;
    case MemoryEvent::Kind::deleted: {
        const std::optional<MemoryUpsertResult> saved =
            co_await store.upsertItem(event.content, event.category, event.scope, event.personaId);
        undone = saved.has_value();
        break;
    }
    }
    if (alive.expired()) co_return undone;
    if (!undone) {
        // Kept, so the user sees it is still in effect and can try again.
        qWarning().noquote() << QStringLiteral("⚠️ Memory undo failed: %1").arg(event.memoryId);
        co_return false;
    }
    auto list = m_open.memoryEvents().find(messageId);
    if (list != m_open.memoryEvents().end()) {
        list->removeOne(event);
        if (list->isEmpty()) m_open.memoryEvents().erase(list);
    }
    m_open.notifyListeners();
    co_return true;
}
