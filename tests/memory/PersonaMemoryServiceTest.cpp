// The persona memory switches and persona-level operations over a real store:
// the switches kept in the preferences, the one-time move of old persona
// assignments (retried after a failure), and a deleted persona's memories.
#include "MemoryStoreFixture.h"

#include "services/memory/PersonaMemoryService.h"

#include <QFile>
#include <QSignalSpy>

using TestUtil::await;

namespace
{

// PersonaMemoryService is constructed with the preferences alone and finds its store through the
// process-wide MemoryService, so the fixture installs its own store there for the length of each
// test.
class PersonaMemoryServiceTest : public MemoryStoreFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the next two lines use its store and preferences.
        MemoryStoreFixture::SetUp();
        MemoryService::setInstanceForTests(store.get());
        personas = std::make_unique<PersonaMemoryService>(preferences.get());
    }
    void TearDown() override
    {
        // The service goes before the store it works on is withdrawn.
        personas.reset();
        MemoryService::setInstanceForTests(nullptr);
    }

    std::unique_ptr<PersonaMemoryService> personas;
};

TEST_F(PersonaMemoryServiceTest, SwitchesStartAtTheirDefaultsAndAreKeptOnlyWhenChanged)
{
    await(personas->load());
    EXPECT_TRUE(personas->enabled());
    EXPECT_FALSE(personas->onDeviceExtractionEnabled());
    // A fresh installation has nothing to move, but the move counts as done.
    EXPECT_EQ(preferences->getBool(QStringLiteral("persona_memory.migrated_to_db_v2")), std::optional<bool>(true));

    // The spy is attached after the load, so it counts only what the setters announce.
    QSignalSpy changed(personas.get(), &PersonaMemoryService::changed);
    // Setting a switch to the value it already has is no change: no signal is sent and no key is
    // written, which leaves the default in force.
    await(personas->setEnabled(true));
    await(personas->setOnDeviceExtractionEnabled(false));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(preferences->contains(QStringLiteral("persona_memory.enabled")));

    // Both values now differ from the current ones, so each call sends one signal, 2 in all.
    await(personas->setEnabled(false));
    await(personas->setOnDeviceExtractionEnabled(true));
    EXPECT_EQ(changed.count(), 2);

    // A second service over the same preferences plays the restart: it shares no members with the
    // first, so its values can only have come from what was kept.
    PersonaMemoryService restarted(preferences.get());
    await(restarted.load());
    EXPECT_FALSE(restarted.enabled());
    EXPECT_TRUE(restarted.onDeviceExtractionEnabled());
}

TEST_F(PersonaMemoryServiceTest, LegacyAssignmentsMoveOnceIntoTheTable)
{
    const QString twelve = add(QStringLiteral("Likes hiking"));
    const QString thirteen = add(QStringLiteral("Has a cat"));
    // nlohmann reads a list of pairs that each begin with a string as an object, here from memory
    // id to persona id. Only the first pair can be applied; a key that is no id and an empty
    // persona are passed over and must not stop the move from being marked as done.
    const nlohmann::json legacy{
        {twelve.toStdString(), "persona-a"}, {"not-a-number", "persona-b"}, {thirteen.toStdString(), ""}};
    preferences->setString(QStringLiteral("persona_memory.assignments"), QString::fromStdString(legacy.dump()));

    await(personas->load());
    ASSERT_TRUE(item(twelve));
    // Gaining a persona turns the memory from global to private, while the one with the empty
    // persona stays global.
    EXPECT_EQ(item(twelve)->scope, MemoryScope::private_);
    EXPECT_EQ(item(twelve)->personaId, std::optional<QString>(QStringLiteral("persona-a")));
    EXPECT_EQ(item(thirteen)->scope, MemoryScope::global);
    EXPECT_EQ(preferences->getBool(QStringLiteral("persona_memory.migrated_to_db_v2")), std::optional<bool>(true));
    // The old value stays where it was.
    EXPECT_TRUE(preferences->contains(QStringLiteral("persona_memory.assignments")));

    // Moved back by hand: a later start does not move it again.
    ASSERT_TRUE(await(store->updateItemFields(twelve, MemoryItemChange{.clearPersonaId = true})));
    // The old assignment is still in the preferences, so only the migrated flag keeps this load
    // from making the memory private again.
    PersonaMemoryService restarted(preferences.get());
    await(restarted.load());
    EXPECT_EQ(item(twelve)->scope, MemoryScope::global);
}

TEST_F(PersonaMemoryServiceTest, AFailedMoveIsTriedAgainAtTheNextStart)
{
    const QString id = add(QStringLiteral("Plays the cello"));
    // A value that is not an object, and a store whose file cannot be opened.
    preferences->setString(QStringLiteral("persona_memory.assignments"), QStringLiteral("[1, 2]"));
    await(personas->load());
    // The flag stays unset after a failure, because a flag set here would make later starts skip
    // the move for good.
    EXPECT_FALSE(preferences->contains(QStringLiteral("persona_memory.migrated_to_db_v2")));

    const nlohmann::json legacy{{id.toStdString(), "persona-a"}};
    preferences->setString(QStringLiteral("persona_memory.assignments"), QString::fromStdString(legacy.dump()));
    {
        // The folder is declared first and so destroyed last, after the services that use the file
        // in it.
        QTemporaryDir other;
        QFile junk(other.filePath(QStringLiteral("memory.db")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // 4096 equal letters make a file that exists and can be read but is no database.
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        MemoryService broken(junk.fileName(), preferences.get());
        MemoryService::setInstanceForTests(&broken);
        PersonaMemoryService second(preferences.get());
        await(second.load());
        // The fixture's store goes back in before the block ends, since the installed pointer
        // would otherwise outlive the local service.
        MemoryService::setInstanceForTests(store.get());
        // The assignments are well formed this time, so the store alone is what failed.
        EXPECT_FALSE(preferences->contains(QStringLiteral("persona_memory.migrated_to_db_v2")));
    }

    // Same assignments, working store: the move now goes through and is marked as done.
    PersonaMemoryService third(preferences.get());
    await(third.load());
    EXPECT_EQ(item(id)->scope, MemoryScope::private_);
    EXPECT_EQ(preferences->getBool(QStringLiteral("persona_memory.migrated_to_db_v2")), std::optional<bool>(true));
}

TEST_F(PersonaMemoryServiceTest, DeletedPersonaMemoriesAreMovedOrDeletedAndFailureReadsApart)
{
    await(store->load());
    // Two scopes under one persona show what a move does to each; the memory of persona-b is there
    // to stay untouched until its own turn.
    const QString a1 =
        add(QStringLiteral("Fact one"), QStringLiteral("general"), MemoryScope::private_, QStringLiteral("persona-a"));
    const QString a2 =
        add(QStringLiteral("Lore one"), QStringLiteral("general"), MemoryScope::lore, QStringLiteral("persona-a"));
    const QString b1 =
        add(QStringLiteral("Fact two"), QStringLiteral("general"), MemoryScope::private_, QStringLiteral("persona-b"));
    // Private and lore memories both count, and those of other personas do not.
    EXPECT_EQ(personas->countForPersona(QStringLiteral("persona-a")), 2);

    QSignalSpy changed(personas.get(), &PersonaMemoryService::changed);
    // Nothing to do is 0, not a failure, and tells nobody.
    EXPECT_EQ(await(personas->reassignMemoriesForDeletedPersona(QStringLiteral("nobody"))), std::optional<int>(0));
    EXPECT_EQ(changed.count(), 0);

    // To another persona: each keeps its scope.
    EXPECT_EQ(await(personas->reassignMemoriesForDeletedPersona(QStringLiteral("persona-a"), false,
                                                                QStringLiteral("persona-c"))),
              std::optional<int>(2));
    EXPECT_EQ(item(a1)->scope, MemoryScope::private_);
    EXPECT_EQ(item(a2)->scope, MemoryScope::lore);
    EXPECT_EQ(item(a2)->personaId, std::optional<QString>(QStringLiteral("persona-c")));
    // One signal stands for the whole call, not one for each of the two memories moved.
    EXPECT_EQ(changed.count(), 1);

    // To no persona: shared.
    EXPECT_EQ(await(personas->reassignMemoriesForDeletedPersona(QStringLiteral("persona-c"))), std::optional<int>(2));
    // Without a target persona both the private and the lore memory become global and lose their
    // persona id.
    EXPECT_EQ(item(a1)->scope, MemoryScope::global);
    EXPECT_FALSE(item(a2)->personaId.has_value());

    // Deleted.
    EXPECT_EQ(await(personas->reassignMemoriesForDeletedPersona(QStringLiteral("persona-b"), true)),
              std::optional<int>(1));
    EXPECT_FALSE(item(b1).has_value());
    EXPECT_EQ(personas->countForPersona(QStringLiteral("persona-b")), 0);

    // A store that cannot reach its file answers none, so the persona can be kept.
    QTemporaryDir other;
    QFile junk(other.filePath(QStringLiteral("memory.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    // The service was built while the good store was installed, yet it meets the broken one here:
    // it looks the store up when it is called.
    MemoryService broken(junk.fileName(), preferences.get());
    MemoryService::setInstanceForTests(&broken);
    // By now persona-a has no memories left, so a working store would answer 0 as it did for
    // "nobody"; only the failure makes this none.
    EXPECT_EQ(await(personas->reassignMemoriesForDeletedPersona(QStringLiteral("persona-a"), true)), std::nullopt);
    EXPECT_EQ(await(personas->reassignMemoriesForDeletedPersona(QStringLiteral("persona-a"))), std::nullopt);
    // The broken service is a local of this test, so the installed pointer is turned away from it
    // before it is destroyed.
    MemoryService::setInstanceForTests(store.get());
}

} // namespace
