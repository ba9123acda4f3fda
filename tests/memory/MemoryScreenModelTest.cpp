// The Memories page over a real store: the rows, filters and search (which
// never reset the list), orphans, the editing operations waiting for the
// store, bulk actions that count their failures, and the page itself loaded
// offscreen in both of its forms.
#include "MemoryStoreFixture.h"

#include "l10n/AppLocalizations.h"
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/memory/MemoryScreenModel.h"
#include "services/memory/PersonaMemoryService.h"
#include "support/ColourContrast.h"
#include "support/MapMemoryService.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <functional>

using json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

// Drives MemoryScreenModel over a real store in a temporary folder and compares rows, chips, texts
// and result signals with what the store holds. The fixture registers its store and persona
// service as the shared instances before a model is made, since the model is handed nothing but
// the settings. Tests that need rows call seed() first and then makeModel(), which returns once
// loading has ended. Edits run asynchronously, so the tests wait for the count of finished signals
// before they look at the result. The last test loads the QML page and walks its item tree, where
// a hidden item is skipped together with everything below it.
void collectShown(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out.append(item);
    for (QQuickItem *child : item->childItems())
        collectShown(child, name, out);
}

// Knows exactly one persona, "mira". A row owned by another id, such as "gone" in seed(),
// therefore counts as orphaned.
class MemoryScreenModelTest : public MemoryStoreFixture
{
protected:
    // The base SetUp() has to run first, because it creates the preferences and the store whose
    // raw pointers are handed on here.
    void SetUp() override
    {
        MemoryStoreFixture::SetUp();
        // The expected labels and messages are English texts, so the language is fixed whatever
        // the machine uses.
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        personas = std::make_unique<PersonaMemoryService>(preferences.get());
        MemoryService::setInstanceForTests(store.get());
        PersonaMemoryService::setInstanceForTests(personas.get());
        SystemPrompt mira;
        mira.id = QStringLiteral("mira");
        mira.name = QStringLiteral("Mira");
        SettingsProviderTestPeer::record(settings).savedSystemPrompts = QList<SystemPrompt>{mira};
    }
    // Clears the shared pointers while the services still exist. The members are destroyed only
    // after this returns, and the next test registers its own.
    void TearDown() override
    {
        PersonaMemoryService::setInstanceForTests(nullptr);
        MemoryService::setInstanceForTests(nullptr);
    }

    // The times fall from 6000 to 1000, so the newest-first order of the store equals the order
    // written here and tests can address rows by index: row 0 is the coffee, row 4 the stamps. The
    // ASSERT leaves only this method, so a failed import marks the test as failed but the caller
    // runs on.
    void seed()
    {
        const auto row = [](const char *content, const char *category, const char *scope, json persona, qint64 at) {
            return json{{"content", content},    {"category", category}, {"scope", scope},
                        {"persona_id", persona}, {"created_at", at},     {"updated_at", at}};
        };
        ASSERT_EQ(await(store->importItems(json::array({
                      row("Drinks coffee every morning", "preference", "global", nullptr, 6000),
                      row("Works as a nurse", "work", "global", nullptr, 5000),
                      row("Likes cold brew coffee", "preference", "private", "mira", 4000),
                      row("The tower fell in spring", "general", "lore", "mira", 3000),
                      row("Collects stamps", "hobby", "private", "gone", 2000),
                      row("Speaks Dutch", "personal", "global", nullptr, 1000),
                  }))),
                  6);
    }

    // Gives the model up to five seconds to load. The check is an EXPECT because a gtest ASSERT
    // needs a function that returns void.
    std::unique_ptr<MemoryScreenModel> makeModel()
    {
        auto model = std::make_unique<MemoryScreenModel>();
        model->setSettingsProvider(&settings);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 5000));
        return model;
    }

    // Reads through data() as a view would, so a wrong index or role mapping shows up here even
    // when the store's list is right.
    static QStringList contents(const MemoryScreenModel &model)
    {
        QStringList list;
        for (int i = 0; i < model.rowCount(); ++i)
            list.append(model.data(model.index(i), MemoryScreenModel::ContentRole).toString());
        return list;
    }

    // Keeps a raw pointer to the preferences of the base class. Members of a derived class are
    // destroyed before those of its base, so the pointer stays valid for the whole life of this
    // object.
    std::unique_ptr<PersonaMemoryService> personas;
    SettingsProvider settings;
};

// The row changes have to arrive as inserts and removals, because a reset would make a view drop
// its delegates and its place in the list.
TEST_F(MemoryScreenModelTest, FiltersAndSearchChangeRowsWithoutEverResetting)
{
    seed();
    auto model = makeModel();
    // Checks the model's signals and indexes on every change and aborts the run at the first
    // inconsistency, such as a row count that does not match the announced rows.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    ASSERT_EQ(model->rowCount(), 6);

    struct Case {
        const char *category;
        const char *scope;
        const char *query;
        QStringList expected;
    };
    // The cases run in turn on one model, so each also tests the step from the filter before it;
    // the last goes from an empty list to all six rows. The query is trimmed and matched without
    // regard to case: "  COF " finds the two coffee rows, while "co" also finds "Collects stamps".
    const QList<Case> cases = {
        {"all", "all", "  COF ", {"Drinks coffee every morning", "Likes cold brew coffee"}},
        {"all", "all", "co", {"Drinks coffee every morning", "Likes cold brew coffee", "Collects stamps"}},
        {"preference", "all", "", {"Drinks coffee every morning", "Likes cold brew coffee"}},
        {"all", "private", "", {"Likes cold brew coffee", "Collects stamps"}},
        {"all", "orphaned", "", {"Collects stamps"}},
        {"all", "lore", "", {"The tower fell in spring"}},
        {"hobby", "all", "", {"Collects stamps"}},
        {"work", "all", "zzz", {}},
        {"all",
         "all",
         "",
         {"Drinks coffee every morning", "Works as a nurse", "Likes cold brew coffee", "The tower fell in spring",
          "Collects stamps", "Speaks Dutch"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + "/" + c.scope + "/" + c.query);
        model->setCategory(QLatin1String(c.category));
        model->setScopeFilter(QLatin1String(c.scope));
        model->setQuery(QLatin1String(c.query));
        EXPECT_EQ(contents(*model), c.expected);
    }
    // Typing a search letter by letter, then clearing it.
    for (const char *typed : {"d", "du", "dut", "dutc", "dutch", ""})
        model->setQuery(QLatin1String(typed));
    // One count covers the nine filter cases and the six typed queries above.
    EXPECT_EQ(resets.count(), 0);

    // The store's own changes come in and go out row by row too.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    // One new note must announce itself as one insert. It lands at the top because the seeded rows
    // carry times only seconds after the epoch.
    const QString id = add(QStringLiteral("Has two cats"));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(contents(*model).first(), QStringLiteral("Has two cats"));
    ASSERT_TRUE(await(store->removeItem(id)));
    EXPECT_EQ(model->rowCount(), 6);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(MemoryScreenModelTest, ManyScatteredRowsComeAndGoInRunsAndEndInTheStoreOrder)
{
    json rows = json::array();
    // Every third row is an apple, which gives 67 apples with two pears between neighbours.
    // Switching from "apple" to "pear" thus removes and inserts many short runs, where a slip in
    // the index arithmetic would show.
    for (int i = 0; i < 200; ++i)
        rows.push_back({{"content", (i % 3 == 0 ? "apple " : "pear ") + std::to_string(i)},
                        {"category", "general"},
                        {"created_at", i},
                        {"updated_at", i}});
    ASSERT_EQ(await(store->importItems(rows)), 200);
    auto model = makeModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    // "pear" shares no row with "apple", "1" cuts across both kinds, and "apple 1" narrows to rows
    // such as "apple 12" and "apple 102".
    for (const char *query : {"apple", "pear", "1", "", "apple 1", "apple", ""}) {
        SCOPED_TRACE(query);
        model->setQuery(QLatin1String(query));
        QStringList expected;
        // The expected list follows the order of store->items(), so the comparison covers the
        // order as well as the choice of rows. A case-sensitive match is enough because texts and
        // queries are all lower case.
        for (const MemoryItem &item : store->items())
            if (item.content.contains(QLatin1String(query))) expected.append(item.content);
        EXPECT_EQ(contents(*model), expected);
    }
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(MemoryScreenModelTest, ChipsCountsEmptyStatesAndBadges)
{
    auto empty = makeModel();
    EXPECT_EQ(empty->emptyTitle(), QStringLiteral("No memories yet"));
    EXPECT_TRUE(empty->scopeChips().isEmpty());
    // The first model goes away before the import, so the second one is the only model that has to
    // follow the store.
    empty.reset();

    seed();
    auto model = makeModel();
    QStringList scopes;
    for (const QVariant &chip : model->scopeChips())
        scopes.append(chip.toMap().value(QStringLiteral("label")).toString());
    // The three scopes add up to the total: 3 + 2 + 1 = 6. The orphan is a private row whose
    // persona is unknown, so it is counted under its scope and once more under "Orphaned".
    EXPECT_EQ(scopes, (QStringList{"All · 6", "Everyone · 3", "Private to persona · 2", "Character notes · 1",
                                   "Orphaned · 1"}));
    QStringList categories;
    for (const QVariant &chip : model->categoryChips())
        categories.append(chip.toMap().value(QStringLiteral("key")).toString());
    // Only known categories that have rows get a chip, in a fixed order instead of the order of
    // the rows. "hobby" has a row but no chip, although setCategory() accepts it as a filter.
    EXPECT_EQ(categories, (QStringList{"all", "personal", "preference", "work", "general"}));

    const auto badge = [&](int row) {
        return model->data(model->index(row), MemoryScreenModel::VisibilityTextRole).toString();
    };
    // A private row shows just the name of its persona, and lore puts "Character notes" before the
    // name. When the persona cannot be found, "Orphaned" takes the place of the name.
    EXPECT_EQ(badge(0), QStringLiteral("Everyone"));
    EXPECT_EQ(badge(2), QStringLiteral("Mira"));
    EXPECT_EQ(badge(3), QStringLiteral("Character notes · Mira"));
    EXPECT_EQ(badge(4), QStringLiteral("Orphaned"));
    EXPECT_EQ(model->data(model->index(4), MemoryScreenModel::CategoryLabelRole).toString(), QStringLiteral("Hobby"));

    model->setCategory(QStringLiteral("work"));
    model->setQuery(QStringLiteral("stamps"));
    // A category is set as well, yet the search text decides the message. Only once the query is
    // cleared does the title name the category, by its label and not its key.
    EXPECT_EQ(model->emptyTitle(), QStringLiteral("No notes match \"stamps\""));
    model->setQuery(QString());
    model->setCategory(QStringLiteral("emotional"));
    EXPECT_EQ(model->emptyTitle(), QStringLiteral("No Emotional memories"));
}

TEST_F(MemoryScreenModelTest, AgesCutTowardsZero)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        qint64 secondsAgo;
        const char *text;
    };
    // The remainder is dropped at each step: 30 days are still days, 31 make one month and 61 make
    // two. The negative entry lies an hour in the future and reads "just now" instead of a
    // negative age.
    for (const Case &c :
         {Case{59, "just now"}, Case{59 * 60, "59m ago"}, Case{24 * 3600, "1d ago"}, Case{30 * 86400, "30d ago"},
          Case{31 * 86400, "1mo ago"}, Case{61 * 86400, "2mo ago"}, Case{-3600, "just now"}}) {
        EXPECT_EQ(MemoryScreenModel::timeAgo(now.addSecs(-c.secondsAgo), now), QLatin1String(c.text)) << c.secondsAgo;
    }
}

TEST_F(MemoryScreenModelTest, OrphansRepairedAndSelectionBulkActions)
{
    seed();
    auto model = makeModel();
    // Argument 1 of the signal is the success flag and argument 2 the message for the user. The
    // spy keeps all signals, so the counts waited for below grow by one with each action.
    QSignalSpy finished(model.get(), &MemoryScreenModel::finished);
    model->setScopeFilter(QStringLiteral("orphaned"));
    EXPECT_EQ(model->orphanCount(), 1);
    model->makeOrphansGlobal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_EQ(model->orphanCount(), 0);
    // The orphan filter would have nothing left to show, so the model goes back to "all". The
    // selection steps below depend on this, as they take their ids from rows 0 and 1.
    EXPECT_EQ(model->scopeFilter(), QStringLiteral("all"));
    EXPECT_EQ(finished.last().at(2).toString(), QStringLiteral("Moved to Everyone"));

    // Two selected, moved to a category, then deleted.
    model->enterSelection(model->data(model->index(0), MemoryScreenModel::IdRole).toString());
    model->toggleSelected(model->data(model->index(1), MemoryScreenModel::IdRole).toString());
    EXPECT_EQ(model->title(), QStringLiteral("2 selected"));
    model->bulkMoveCategory(QStringLiteral("emotional"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 5000));
    EXPECT_TRUE(finished.last().at(1).toBool());
    // A bulk action that succeeded ends selection mode by itself, which is why the next step has
    // to enter it again.
    EXPECT_FALSE(model->selectionMode());
    int emotional = 0;
    for (const MemoryItem &item : store->items())
        emotional += item.category == QLatin1String("emotional") ? 1 : 0;
    // seed() has no emotional row, so exactly the two moved ones are counted, and they are counted
    // in the store and not in the model.
    EXPECT_EQ(emotional, 2);

    // Without an id, selection starts empty and both rows have to be toggled on. Deleting them
    // leaves 6 - 2 = 4 memories.
    model->enterSelection();
    model->toggleSelected(model->data(model->index(0), MemoryScreenModel::IdRole).toString());
    model->toggleSelected(model->data(model->index(1), MemoryScreenModel::IdRole).toString());
    model->bulkDelete();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, 5000));
    EXPECT_EQ(store->items().size(), 4);

    // Toggling the last one off leaves selection mode.
    model->enterSelection(QStringLiteral("x"));
    model->toggleSelected(QStringLiteral("x"));
    EXPECT_FALSE(model->selectionMode());
}

TEST_F(MemoryScreenModelTest, WritesWaitForTheStoreAndReportFailures)
{
    seed();
    auto model = makeModel();
    QSignalSpy finished(model.get(), &MemoryScreenModel::finished);
    model->addMemory(QStringLiteral("  Runs marathons  "), QStringLiteral("lifestyle"), QStringLiteral("private"),
                     QStringLiteral("mira"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_TRUE(finished.last().at(1).toBool());
    // The text was trimmed before it was stored, and the new memory is the first item because the
    // newest comes first.
    ASSERT_EQ(store->items().first().content, QStringLiteral("Runs marathons"));
    EXPECT_EQ(store->items().first().scope, MemoryScope::private_);
    // Blank text does nothing.
    model->addMemory(QStringLiteral("   "), QStringLiteral("general"), QStringLiteral("global"), QString());
    // No signal will come to wait for, so a short pause gives an unwanted write the time to report
    // itself before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);

    // Edit to global drops the persona.
    const QString id = store->items().first().id;
    // The persona is passed although the scope is global; the scope wins and the memory ends up
    // without an owner.
    model->editMemory(id, QStringLiteral("Runs half marathons"), QStringLiteral("lifestyle"), QStringLiteral("global"),
                      QStringLiteral("mira"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 5000));
    EXPECT_EQ(item(id)->scope, MemoryScope::global);
    EXPECT_FALSE(item(id)->personaId.has_value());

    // A store that cannot write: the add and the bulk action say so.
    MapMemoryService broken;
    broken.items[QStringLiteral("a")] = MemoryItem{.id = QStringLiteral("a"), .content = QStringLiteral("A")};
    broken.items[QStringLiteral("b")] = MemoryItem{.id = QStringLiteral("b"), .content = QStringLiteral("B")};
    // The shared instance has to be swapped before the second model is built, or that model would
    // work on the fixture's store.
    MemoryService::setInstanceForTests(&broken);
    MemoryScreenModel failing;
    failing.setSettingsProvider(&settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failing.loading(); }, 5000));
    QSignalSpy failed(&failing, &MemoryScreenModel::finished);
    failing.addMemory(QStringLiteral("Keeps bees"), QStringLiteral("general"), QStringLiteral("global"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000));
    EXPECT_FALSE(failed.last().at(1).toBool());
    EXPECT_EQ(failed.last().at(2).toString(), QStringLiteral("The note could not be saved. Please try again."));
    failing.enterSelection(QStringLiteral("a"));
    failing.toggleSelected(QStringLiteral("b"));
    failing.bulkMoveCategory(QStringLiteral("work"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 2; }, 5000));
    EXPECT_FALSE(failed.last().at(1).toBool());
    // The action goes on after the first failure and counts them all, so the message can say how
    // many of the selected notes were left unchanged.
    EXPECT_EQ(failed.last().at(2).toString(), QStringLiteral("2 of 2 notes could not be changed."));
    // The shared pointer goes back to the fixture's store because broken is a local that ends with
    // this test.
    MemoryService::setInstanceForTests(store.get());
}

TEST_F(MemoryScreenModelTest, NewNoteStartsFromTheFilters)
{
    auto model = makeModel();
    model->setCategory(QStringLiteral("work"));
    model->setScopeFilter(QStringLiteral("lore"));
    QVariantMap start = model->newNoteDefaults();
    EXPECT_EQ(start.value(QStringLiteral("category")).toString(), QStringLiteral("work"));
    EXPECT_EQ(start.value(QStringLiteral("scope")).toString(), QStringLiteral("lore"));
    // Lore needs an owner, so the only saved persona is filled in.
    EXPECT_EQ(start.value(QStringLiteral("personaId")).toString(), QStringLiteral("mira"));
    SettingsProviderTestPeer::record(settings).savedSystemPrompts.reset();
    start = model->newNoteDefaults();
    // With no persona left, a lore note could have no owner. The default falls back to global
    // although the filter still says "lore".
    EXPECT_EQ(start.value(QStringLiteral("scope")).toString(), QStringLiteral("global"));
    model->setScopeFilter(QStringLiteral("all"));
    model->setCategory(QStringLiteral("all"));
    // "all" is a filter and not a category a note can have, so the new note starts as "general".
    EXPECT_EQ(model->newNoteDefaults().value(QStringLiteral("category")).toString(), QStringLiteral("general"));
}

TEST_F(MemoryScreenModelTest, ThePageInBothFormsWithOrphans)
{
    seed();
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "pane" : "page");
        ShownQmlView shown(QStringLiteral("MemoryScreen"),
                           {{QStringLiteral("embedded"), embedded},
                            {QStringLiteral("settingsProvider"), QVariant::fromValue(&settings)}},
                           QSize(900, 1100));
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        auto *model = shown.root->property("model").value<MemoryScreenModel *>();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 5000));
        // The cards are built in the event loop after the rows arrive, so the page gets time to do
        // so before they are counted.
        QTest::qWait(200);
        QList<QQuickItem *> cards;
        collectShown(shown.item(), QStringLiteral("memoryCard"), cards);
        EXPECT_EQ(cards.size(), 6);
        model->setScopeFilter(QStringLiteral("orphaned"));
        QTest::qWait(200);
        EXPECT_NE(QuickItems::findShown(shown.item(), "memoryOrphanBanner"), nullptr);
        // The round buttons that sit on the page's plain surface (the add
        // button; in the settings pane, the header's actions too) show their
        // sign against it in a light theme.
        ThemeProvider::instance().setThemeMode(QStringLiteral("light"));
        const QColor page = ThemeProvider::instance().theme()->scaffoldBackground();
        // The walk is a std::function because the lambda has to call itself by name.
        std::function<void(QQuickItem *)> expectShown = [&](QQuickItem *item) {
            if (!item || !item->isVisible()) return;
            // property() returns an invalid value for a name the item does not have, so this picks
            // out the buttons that declare "lightCanvas" without knowing their type.
            if (item->property("lightCanvas").isValid()) {
                EXPECT_GE(contrastRatio(item->property("iconColor").value<QColor>(), page), 3.0)
                    << item->objectName().toStdString();
            }
            for (QQuickItem *child : item->childItems())
                expectShown(child);
        };
        expectShown(QuickItems::findShown(shown.item(), "memoryAddButton"));
        if (embedded) {
            QQuickItem *actions = QuickItems::findShown(shown.item(), "memoryHeaderActions");
            ASSERT_NE(actions, nullptr);
            ASSERT_NE(QuickItems::findShown(actions, "memorySelectButton"), nullptr);
            expectShown(actions);
            // Selection mode swaps the buttons in the header, so the new set is measured too.
            // Finding the bulk scope button first proves that the swap has happened.
            model->enterSelection(QString());
            QTest::qWait(100);
            ASSERT_NE(QuickItems::findShown(actions, "memoryBulkScope"), nullptr);
            expectShown(actions);
            model->exitSelection();
            QTest::qWait(100);
        }
        // The theme provider is shared by the whole process, so the light mode must not stay set
        // for the other form or for later tests.
        ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
        const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        model->setScopeFilter(QStringLiteral("all"));
        QTest::qWait(200);
        EXPECT_TRUE(shown.view.grabWindow().save(
            dir + (embedded ? QStringLiteral("/memory-pane.png") : QStringLiteral("/memory-page.png"))));
        // Checked last, so that QML warnings raised by the filter, theme and selection changes
        // count as well as those from loading.
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
