// Memory writes made by the memory tools during a reply: the persona and
// scope they go to, and the events kept so the user can undo each change.
#include "providers/ChatProvider.h"

#include <QPointer>

std::optional<QString> ChatProvider::_toolMemoryPersonaId(const AppSettings &settings) const
{
    if (isGroupChat()) return std::nullopt;
    return settings.selectedSystemPromptId;
}

MemoryScope ChatProvider::_toolMemoryScope(const AppSettings &settings) const
{
    Q_UNUSED(settings);
    // A persona's own write scope comes with the persona memory settings; until
    // then every tool write is global, which every persona can see and undo.
    return MemoryScope::global;
}

std::function<void(const MemoryEvent &)> ChatProvider::_recordToolMemoryWrite()
{
    QPointer<ChatProvider> self(this);
    return [self](const MemoryEvent &event) {
        if (!self) return;
        qInfo().noquote() << QStringLiteral("🧠 Memory event recorded: %1").arg(event.memoryId);
        self->_pendingToolMemoryEvents.append(event);
        self->notifyListeners();
    };
}
