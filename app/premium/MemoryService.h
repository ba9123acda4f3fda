#pragma once

#include "models/MemoryScope.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One remembered fact as the memory tools see it.
struct MemoryItem {
    QString id{};
    QString content{};
    QString category{};
    MemoryScope scope = MemoryScope::global;
    std::optional<QString> personaId{};
};

// The outcome of one memory write.
struct MemoryUpsertResult {
    QString id{};
    QString content{};
    QString category{};
    MemoryScope scope = MemoryScope::global;
    bool alreadyExisted = false;
};

// A memory change a tool made during a reply, kept so the user can undo it:
// a created fact is deleted again, an updated one gets its old text back, a
// deleted one is saved again.
struct MemoryEvent {
    enum class Kind { created, updated, deleted };
    Kind kind = Kind::created;
    QString memoryId{};
    QString content{};                        // the text after the change (before it, for a delete)
    std::optional<QString> previousContent{}; // an update's old text
    QString category{};
    MemoryScope scope = MemoryScope::global;
    std::optional<QString> personaId{};

    bool operator==(const MemoryEvent &) const = default;
};

// The memory store as the chat's memory tools use it. Only this narrow
// seam exists so far: the store itself ("memory.db") is not built, so the
// process-wide instance reports memory off and the tools are not offered.
// Every operation answers none or false on failure; none throws.
class MemoryService
{
public:
    virtual ~MemoryService() = default;

    static MemoryService &instance();
    // Tests install another store; nullptr restores the built-in one.
    static void setInstanceForTests(MemoryService *service);

    // Whether memory is on ("memory_enabled").
    virtual bool isEnabled() const { return false; }
    // The stored facts (the chat settings dialog counts them).
    virtual QList<MemoryItem> items() const { return {}; }
    virtual QCoro::Task<std::optional<MemoryUpsertResult>>
    upsertItem(QString content, QString category, MemoryScope scope, std::optional<QString> personaId);
    virtual QCoro::Task<std::optional<MemoryItem>> findByContent(QString content, std::optional<QString> personaId,
                                                                 MemoryScope scope);
    virtual QCoro::Task<bool> updateItem(QString id, QString content, std::optional<QString> category);
    virtual QCoro::Task<bool> removeItem(QString id);
};
