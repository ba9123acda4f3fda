/*
 * Exercises the persona list model: how it sorts stored prompts into personas and plain ones, and
 * how it deletes a persona along with its memories. Each test fills the prompt store, sets up
 * memories in a real MemoryService on a database file if it needs them, and then reads the lists
 * or awaits a deletion. The service is reached through a global instance for tests, so the fixture
 * has to register and clear it in step with the object it owns.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaListModel.h"
#include "services/memory/MemoryService.h"
#include "services/personas/BuiltinPersonaService.h"
#include "support/SettingsProviderTestPeer.h"

#include <QSignalSpy>
#include <QTest>

namespace
{

// The colour is what makes a record a persona; without one the list model treats it as a plain
// prompt.
SystemPrompt prompt(const QString &id, bool persona)
{
    SystemPrompt p{.id = id, .name = QStringLiteral("Name ") + id, .content = QStringLiteral("text")};
    if (persona) p.color = qint64(0xFF4CAF50);
    return p;
}

struct PersonaList : PersonaScreenFixture {
    PersonaListModel list;
    std::unique_ptr<MemoryService> memory;

    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        list.setSettingsProvider(provider.get());
        useMemoryStore(personaTestRoot() + QStringLiteral("/memory.db"));
    }
    // The global pointer is cleared before the service is destroyed, and the file is removed only
    // after that, when the service no longer has it open. The base fixture goes last because the
    // list still refers to its provider.
    void TearDown() override
    {
        MemoryService::setInstanceForTests(nullptr);
        memory.reset();
        QFile::remove(personaTestRoot() + QStringLiteral("/memory.db"));
        PersonaScreenFixture::TearDown();
    }
    void useMemoryStore(const QString &path)
    {
        // Clears the global first, because the assignment on the next line destroys the previous
        // service and the pointer would dangle until the new one is registered.
        MemoryService::setInstanceForTests(nullptr);
        memory = std::make_unique<MemoryService>(path, &Preferences::instance());
        MemoryService::setInstanceForTests(memory.get());
    }
    void remember(const QString &text, const QString &personaId)
    {
        TestUtil::await(memory->load());
        // A failed ASSERT here leaves only this helper, not the calling test, which then goes on
        // with a memory missing.
        ASSERT_TRUE(
            TestUtil::await(memory->addItem(text, QStringLiteral("personal"), personaId, MemoryScope::private_)));
    }
    QStringList ids(const QVariantList &entries)
    {
        QStringList out;
        for (const QVariant &e : entries)
            out.append(e.toMap().value(QStringLiteral("id")).toString());
        return out;
    }
};

TEST_F(PersonaList, SplitsPersonasFromPlainPromptsAndNeverListsTheDefault)
{
    store({BuiltinPersonaService::buildDefault(Timestamp::now()), prompt(QStringLiteral("a"), true),
           prompt(QStringLiteral("b"), false), prompt(QStringLiteral("c"), true)});
    // Both lists keep the stored order, a before c, and the default record that was stored first
    // shows up in neither.
    EXPECT_EQ(ids(list.personas()), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(ids(list.plainPrompts()), QStringList{QStringLiteral("b")});
    // The default counts as active in two states: nothing selected, and its own id selected.
    for (const std::optional<QString> &selected :
         {std::optional<QString>(), std::optional<QString>(BuiltinPersonaService::kDefaultId)}) {
        SettingsProviderTestPeer::record(*provider).selectedSystemPromptId = selected;
        EXPECT_TRUE(list.defaultActive());
    }
    SettingsProviderTestPeer::record(*provider).selectedSystemPromptId = QStringLiteral("c");
    EXPECT_FALSE(list.defaultActive());
    EXPECT_TRUE(list.personas().at(1).toMap().value(QStringLiteral("active")).toBool());
}

TEST_F(PersonaList, TheDefaultTextComesFromTheDefaultRecordElseTheActivePrompt)
{
    // With no default record stored, the text falls back to the system prompt in the settings.
    store({});
    SettingsProviderTestPeer::record(*provider).systemPrompt = QStringLiteral("active text");
    EXPECT_EQ(list.defaultPromptText(), QStringLiteral("active text"));
    SystemPrompt def = BuiltinPersonaService::buildDefault(Timestamp::now());
    def.content = QStringLiteral("default text");
    store({def});
    EXPECT_EQ(list.defaultPromptText(), QStringLiteral("default text"));
}

TEST_F(PersonaList, GridColumnsFollowTheWidth)
{
    // Each pair of widths sits on either side of a step, showing that the lower bound belongs to
    // the wider layout: 719 gives 2 columns and 720 gives 3.
    const std::pair<double, int> cases[] = {{500, 2}, {719, 2}, {720, 3}, {1099, 3}, {1100, 4}, {1399, 4}, {1400, 5}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(PersonaListModel::columnsForWidth(width), columns) << width;
}

TEST_F(PersonaList, DeleteAsksWithTheMemoryCount)
{
    store({prompt(QStringLiteral("a"), true), prompt(QStringLiteral("b"), true)});
    remember(QStringLiteral("likes tea"), QStringLiteral("a"));
    remember(QStringLiteral("has a cat"), QStringLiteral("a"));
    remember(QStringLiteral("lives in Oslo"), QStringLiteral("a"));
    QSignalSpy asked(&list, &PersonaListModel::deleteConfirmRequested);
    list.requestDelete(QStringLiteral("a"));
    // The count is fetched asynchronously and the signal comes later, so the test runs the event
    // loop until it arrives or five seconds pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 1; }, 5000));
    EXPECT_EQ(asked.at(0).at(2).toInt(), 3);
    list.requestDelete(QStringLiteral("b"));
    // Waits for a total of two, since the spy still holds the first signal. A persona without
    // memories is asked about as well, with a count of 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, 5000));
    EXPECT_EQ(asked.at(1).at(2).toInt(), 0);
    // The persona being deleted can't take over its own memories, so it is left out; the global
    // entry comes first.
    EXPECT_EQ(ids(list.reassignTargets(QStringLiteral("a"))),
              (QStringList{QStringLiteral("__global__"), QStringLiteral("b")}));
}

TEST_F(PersonaList, MemoriesGoFirstThenThePersona)
{
    store({prompt(QStringLiteral("a"), true), prompt(QStringLiteral("b"), true)});
    remember(QStringLiteral("likes tea"), QStringLiteral("a"));
    remember(QStringLiteral("has a cat"), QStringLiteral("b"));
    // With false the memories are kept and moved to the given target; with true, as for b below,
    // they are deleted and no target is needed. The total therefore stays at 2 here and falls to 1
    // afterwards.
    EXPECT_TRUE(TestUtil::await(list.deleteAwaited(QStringLiteral("a"), false, QStringLiteral("__global__"))));
    EXPECT_FALSE(stored(QStringLiteral("a")));
    EXPECT_EQ(memory->countForPersona(QStringLiteral("a")), 0);
    EXPECT_EQ(memory->items().size(), 2); // moved to global, not deleted

    EXPECT_TRUE(TestUtil::await(list.deleteAwaited(QStringLiteral("b"), true, std::nullopt)));
    EXPECT_FALSE(stored(QStringLiteral("b")));
    EXPECT_EQ(memory->items().size(), 1);
}

TEST_F(PersonaList, AFailedMemoryStepKeepsThePersonaAndSaysWhy)
{
    store({prompt(QStringLiteral("a"), true)});
    // A store whose database cannot be opened (its path is a folder).
    const QString folder = personaTestRoot() + QStringLiteral("/not-a-db");
    QDir().mkpath(folder);
    useMemoryStore(folder);
    QSignalSpy messages(&list, &PersonaListModel::message);
    // If the persona went although its memories couldn't be handled, they would be left pointing
    // at a missing id. The deletion therefore reports false and the record stays.
    EXPECT_FALSE(TestUtil::await(list.deleteAwaited(QStringLiteral("a"), true, std::nullopt)));
    EXPECT_TRUE(stored(QStringLiteral("a")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages.at(0).at(0).toString().isEmpty());
}

TEST_F(PersonaList, TheDeletionFinishesWhenTheScreenIsGone)
{
    store({prompt(QStringLiteral("a"), true)});
    remember(QStringLiteral("likes tea"), QStringLiteral("a"));
    auto gone = std::make_unique<PersonaListModel>();
    gone->setSettingsProvider(provider.get());
    auto pending = gone->deleteAwaited(QStringLiteral("a"), true, std::nullopt);
    // The model is destroyed between starting the deletion and awaiting it, so the task can't rely
    // on the model's members after that. The settings provider and the memory service belong to
    // the fixture and are still alive.
    gone.reset();
    EXPECT_TRUE(TestUtil::await(std::move(pending)));
    EXPECT_FALSE(stored(QStringLiteral("a")));
}

} // namespace
