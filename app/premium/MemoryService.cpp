/*
 * Supplies a built-in memory store that holds nothing: its writes and lookups finish at once with
 * none or false. A store set by a test takes its place in instance() and is not owned here.
 */
#include "premium/MemoryService.h"

namespace
{
MemoryService *g_memoryServiceOverride = nullptr;
} // namespace

MemoryService &MemoryService::instance()
{
    static MemoryService builtIn;
    // Checked on each call, so a new override applies from the next one.
    return g_memoryServiceOverride ? *g_memoryServiceOverride : builtIn;
}

void MemoryService::setInstanceForTests(MemoryService *service)
{
    g_memoryServiceOverride = service;
}

QCoro::Task<std::optional<MemoryUpsertResult>> MemoryService::upsertItem(QString, QString, MemoryScope,
                                                                         std::optional<QString>)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<MemoryItem>> MemoryService::findByContent(QString, std::optional<QString>, MemoryScope)
{
    co_return std::nullopt;
}

QCoro::Task<bool> MemoryService::updateItem(QString, QString, std::optional<QString>)
{
    co_return false;
}

QCoro::Task<bool> MemoryService::removeItem(QString)
{
    co_return false;
}
