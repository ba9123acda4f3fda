/*
 * Keeps memory items in a public map keyed by id, so a test can seed or inspect the store
 * directly. The operations are coroutines that finish without awaiting anything. Lookups compare
 * content only, and the enabled flag is reported but not checked by the other operations.
 */
#pragma once

#include "services/memory/MemoryService.h"

#include <QString>

#include <map>
#include <optional>

// A memory store kept in a map.
class MapMemoryService : public MemoryService
{
public:
    bool enabled = true;
    std::map<QString, MemoryItem> items;
    int nextId = 1;

    bool isEnabled() const override { return enabled; }
    QCoro::Task<std::optional<MemoryUpsertResult>> upsertItem(QString content, QString category, MemoryScope scope,
                                                              std::optional<QString> personaId) override
    {
        // A repeated text returns the id already stored, leaves that item as it was and uses up no
        // number.
        for (const auto &[id, item] : items) {
            if (item.content == content) {
                co_return MemoryUpsertResult{
                    .id = id, .content = content, .category = category, .alreadyExisted = true};
            }
        }
        // Numbers are not reused after a removal: store two items, remove mem2, and the next one
        // is mem3.
        const QString id = QStringLiteral("mem%1").arg(nextId++);
        items[id] =
            MemoryItem{.id = id, .content = content, .category = category, .scope = scope, .personaId = personaId};
        co_return MemoryUpsertResult{.id = id, .content = content, .category = category, .scope = scope};
    }
    QCoro::Task<std::optional<MemoryItem>> findByContent(QString content, std::optional<QString>, MemoryScope) override
    {
        for (const auto &[id, item] : items) {
            if (item.content == content) co_return item;
        }
        co_return std::nullopt;
    }
    QCoro::Task<bool> updateItem(QString id, QString content, std::optional<QString> category) override
    {
        // Checked first because operator[] below would insert an empty item for an unknown id.
        if (!items.count(id)) co_return false;
        items[id].content = content;
        if (category) items[id].category = *category;
        co_return true;
    }
    QCoro::Task<bool> removeItem(QString id) override { co_return items.erase(id) == 1; }
};
