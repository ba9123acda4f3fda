// The model's memory tools (save, update, delete) writing to a real memory.db
// through the process-wide store.
#include "MemoryStoreFixture.h"

#include "tools/ToolService.h"

using json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

// Runs each tool call against a freshly loaded store and checks four views of the result: the
// sentence returned to the model, the events reported, the in-memory list and the table itself. A
// tool that changed the list but not the table, or the reverse, fails here.
class MemoryToolsStoreTest : public MemoryStoreFixture
{
protected:
    // The order matters: the store has to exist before it is loaded, and it is loaded before it
    // becomes the instance that the tools reach.
    void SetUp() override
    {
        MemoryStoreFixture::SetUp();
        await(store->load());
        MemoryService::setInstanceForTests(store.get());
    }
    // The registered pointer is a raw one from store.get() and does not keep the store alive, so
    // it is cleared before the fixture is destroyed.
    void TearDown() override { MemoryService::setInstanceForTests(nullptr); }

    // Builds a new context for each call. Without the last two arguments the tool acts as a chat
    // with no persona in the global scope.
    QString run(const char *tool, json arguments, std::optional<QString> persona = std::nullopt,
                MemoryScope scope = MemoryScope::global)
    {
        ToolService::Context context;
        context.memoryPersonaId = persona;
        context.memoryScope = scope;
        context.onMemoryEvent = [this](const MemoryEvent &event) { events.append(event); };
        return await(ToolService::executeTool(QString::fromLatin1(tool), std::move(arguments), context));
    }

    // Collects events over all calls of one test, so an index here is the position in the sequence
    // of writes. A call that changes nothing must leave the size as it was.
    QList<MemoryEvent> events;
};

TEST_F(MemoryToolsStoreTest, SaveUpdateDeleteGoThroughTheTable)
{
    EXPECT_EQ(run("save_memory", {{"fact", "Keeps bees in the garden"}, {"category", "lifestyle"}}),
              QStringLiteral("Saved to memory: \"Keeps bees in the garden\""));
    ASSERT_EQ(store->items().size(), 1);
    // Kept to prove that the later update rewrites this same memory and does not replace it with a
    // new one.
    const QString id = store->items()[0].id;
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, MemoryEvent::Kind::created);
    EXPECT_EQ(events[0].memoryId, id);

    // Said again in other case: nothing written, no event.
    EXPECT_EQ(run("save_memory", {{"fact", "keeps bees in the garden."}, {"category", "lifestyle"}}),
              QStringLiteral("Already in memory: \"Keeps bees in the garden\""));
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(store->items().size(), 1);

    // The old fact is given in lower case, yet it finds the stored text. The reply and the event
    // carry the new and the old wording as they were stored.
    EXPECT_EQ(run("update_memory", {{"old_fact", "keeps bees in the garden"},
                                    {"new_fact", "Keeps bees on the roof"},
                                    {"category", "lifestyle"}}),
              QStringLiteral("Updated memory: \"Keeps bees on the roof\""));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].kind, MemoryEvent::Kind::updated);
    EXPECT_EQ(events[1].memoryId, id);
    EXPECT_EQ(events[1].previousContent, QStringLiteral("Keeps bees in the garden"));
    // Read from the database file and not from the store, so an update that stopped at the
    // in-memory list would show.
    EXPECT_EQ(column(dbPath(), "SELECT content FROM memory_items"), QStringLiteral("Keeps bees on the roof"));

    EXPECT_EQ(run("delete_memory", {{"fact", "Keeps bees on the roof"}}),
              QStringLiteral("Deleted memory: \"Keeps bees on the roof\""));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[2].kind, MemoryEvent::Kind::deleted);
    EXPECT_EQ(events[2].content, QStringLiteral("Keeps bees on the roof"));
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(column(dbPath(), "SELECT count(*) FROM memory_items"), QStringLiteral("0"));

    // Deleting what is already gone is an ordinary reply, not an error, and adds no fourth event.
    EXPECT_EQ(run("delete_memory", {{"fact", "Keeps bees on the roof"}}),
              QStringLiteral("Memory not found: \"Keeps bees on the roof\""));
    EXPECT_EQ(events.size(), 3);
}

TEST_F(MemoryToolsStoreTest, PersonaToolsWriteInTheirOwnScopeAndRecordDeletion)
{
    run("save_memory", {{"fact", "Sails a longship north"}, {"category", "general"}}, QStringLiteral("p1"),
        MemoryScope::lore);
    run("save_memory", {{"fact", "Sails a longship north"}, {"category", "general"}});
    ASSERT_EQ(store->items().size(), 2); // the global fact never matched the lore note
    EXPECT_EQ(store->countForPersona(QStringLiteral("p1")), 1);

    // The same sentence now exists in two pools. Deleting with persona and lore scope takes p1's
    // copy and leaves the global one, so one item remains.
    EXPECT_EQ(run("delete_memory", {{"fact", "sails a longship north"}}, QStringLiteral("p1"), MemoryScope::lore),
              QStringLiteral("Deleted memory: \"Sails a longship north\""));
    EXPECT_EQ(store->countForPersona(QStringLiteral("p1")), 0);
    EXPECT_EQ(store->items().size(), 1);
    // A deleted memory leaves the list but is kept as a record. The record must still say which
    // scope and persona it came from.
    const json records = await(store->deletedItems());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["scope"], "lore");
    EXPECT_EQ(records[0]["personaId"], "p1");
}

TEST_F(MemoryToolsStoreTest, UndoingToolEventsRestoresTheTable)
{
    // The store calls an undo makes: delete what was created, put back an old text,
    // save again what was deleted.
    run("save_memory", {{"fact", "Runs marathons"}, {"category", "lifestyle"}});
    // No category is passed here; the event still carries one, which the undo below hands back to
    // the store.
    run("update_memory", {{"old_fact", "Runs marathons"}, {"new_fact", "Runs half marathons"}});
    ASSERT_EQ(events.size(), 2);
    // Undo runs newest first: the old text returns, then the memory is removed. Removing by the id
    // of the first event empties the table because the update kept that id.
    EXPECT_TRUE(await(store->updateItem(events[1].memoryId, *events[1].previousContent, events[1].category)));
    EXPECT_EQ(column(dbPath(), "SELECT content FROM memory_items"), QStringLiteral("Runs marathons"));
    EXPECT_TRUE(await(store->removeItem(events[0].memoryId)));
    EXPECT_EQ(column(dbPath(), "SELECT count(*) FROM memory_items"), QStringLiteral("0"));
}

TEST_F(MemoryToolsStoreTest, ASaveThatRewritesAMemoryIsUndoneByRestoringItNotByDeletingIt)
{
    run("save_memory", {{"fact", "Lives in Berlin"}, {"category", "personal"}});
    ASSERT_EQ(events.size(), 1);
    const QString id = events[0].memoryId;
    // Both facts fill the same "Lives in" slot, so this save rewrites the first memory and reports
    // an update. Treating it as a creation would make undo delete the memory, and Berlin would be
    // lost along with Munich.
    run("save_memory", {{"fact", "Lives in Munich"}, {"category", "personal"}});
    ASSERT_EQ(events.size(), 2);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(events[1].kind, MemoryEvent::Kind::updated);
    EXPECT_EQ(events[1].memoryId, id);
    EXPECT_EQ(events[1].previousContent, QStringLiteral("Lives in Berlin"));
    // Undone as an update: the memory from before the reply comes back.
    EXPECT_TRUE(await(store->updateItem(events[1].memoryId, *events[1].previousContent, events[1].category)));
    EXPECT_EQ(column(dbPath(), "SELECT content FROM memory_items"), QStringLiteral("Lives in Berlin"));
}

} // namespace
