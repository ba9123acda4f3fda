// The memory store over a real memory.db: schema and upgrade, the list kept in
// step with the table, the deletion record, persona moves, backup rows, and
// damaged files.
#include "MemoryStoreFixture.h"

#include <QFile>
#include <QSignalSpy>

using json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

// Runs MemoryService against a real database file in a temporary folder and checks its answers,
// its list in memory and the rows in the table against each other. Most tests load the store
// first, change it, and then read the file over a connection of their own or through a second
// store from reopen(), as after a restart. Removed persona memories are recorded in the
// preferences and not in the database, so one test can plant records there directly. The rule that
// a private or lore memory needs a persona, and otherwise becomes global, is checked on reading,
// adding, updating, moving and importing.
class MemoryStoreTest : public MemoryStoreFixture
{
};

TEST_F(MemoryStoreTest, NewFileGetsTheVersionTwoTableIndexesAndWal)
{
    await(store->load());
    ASSERT_TRUE(store->isLoaded());
    EXPECT_TRUE(store->isEnabled());

    // A separate connection sees only what was committed, so these checks do not depend on the
    // state the store holds in memory.
    SqliteDatabase db(dbPath());
    EXPECT_EQ(db.userVersion(), 2);
    EXPECT_EQ(db.columnNames(QStringLiteral("memory_items")),
              (QStringList{"id", "content", "category", "scope", "persona_id", "created_at", "updated_at"}));
    // The inner query sorts the names first, so that the joined text does not depend on the order
    // in which the indexes were created.
    EXPECT_EQ(column(dbPath(), "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                               "WHERE type = 'index' AND name LIKE 'idx_memory_%' ORDER BY name)"),
              QStringLiteral("idx_memory_category,idx_memory_persona"));
    // The WAL mode is recorded in the database file itself, so a new connection reports what the
    // store has set.
    EXPECT_EQ(column(dbPath(), "PRAGMA journal_mode"), QStringLiteral("wal"));
}

TEST_F(MemoryStoreTest, VersionOneFileIsUpgradedOnceAndItsRowsLoadAsGlobal)
{
    {
        // The file can still be prepared here because the store builds its table only in load().
        // The old table has neither scope nor persona_id, and the block closes this connection
        // before the store opens the file.
        SqliteDatabase db(dbPath());
        db.exec("CREATE TABLE memory_items (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
                "category TEXT NOT NULL DEFAULT 'general', created_at INTEGER NOT NULL, "
                "updated_at INTEGER NOT NULL);"
                "CREATE INDEX idx_memory_category ON memory_items (category);"
                "INSERT INTO memory_items (content, category, created_at, updated_at) "
                "VALUES ('Lives in Bergen', 'personal', 1000, 1000), ('Likes tea', 'preference', 2000, 2000);"
                "PRAGMA user_version = 1;");
    }
    await(store->load());
    ASSERT_TRUE(store->isLoaded());
    const QList<MemoryItem> items = store->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].content, QStringLiteral("Likes tea")); // newest first
    EXPECT_EQ(items[1].content, QStringLiteral("Lives in Bergen"));
    for (const MemoryItem &item : items) {
        EXPECT_EQ(item.scope, MemoryScope::global);
        EXPECT_FALSE(item.personaId.has_value());
    }
    // Times are milliseconds since the epoch, and the upgrade leaves them as they were.
    EXPECT_EQ(items[1].createdAt.toMSecsSinceEpoch(), 1000);

    {
        SqliteDatabase db(dbPath());
        EXPECT_EQ(db.userVersion(), 2);
        EXPECT_TRUE(db.columnNames(QStringLiteral("memory_items")).contains(QStringLiteral("persona_id")));
        // The scope is read from the column itself, since a loaded item would also say global if
        // the column held something unknown.
        EXPECT_EQ(column(dbPath(), "SELECT scope FROM memory_items WHERE id = 1"), QStringLiteral("global"));
        EXPECT_EQ(column(dbPath(), "SELECT count(*) FROM sqlite_master WHERE name = 'idx_memory_persona'"),
                  QStringLiteral("1"));
    }
    // A second opening finds version 2 and the rows as they were, writable.
    store.reset();
    // The new store takes the place of the fixture's own, because add() below writes through that
    // member.
    store = reopen();
    await(store->load());
    EXPECT_EQ(store->items().size(), 2);
    // A private memory with a persona fills both new columns, so the upgraded table has to accept
    // more than the old rows.
    EXPECT_FALSE(
        add(QStringLiteral("Has a cat"), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"))
            .isEmpty());
}

TEST_F(MemoryStoreTest, FileThatIsNotADatabaseIsLeftUntouchedAndMemoryIsOff)
{
    // SQLite takes an empty file for a new database, so the file needs real content: 39 bytes
    // repeated 200 times make 7800 bytes of text without a database header.
    const QByteArray garbage = QByteArray("this is not a database, just some text\n").repeated(200);
    {
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    QSignalSpy changed(store.get(), &MemoryService::changed);
    await(store->load());
    EXPECT_FALSE(store->isLoaded());
    // isLoaded() alone is also false before load() has run; hasFailed() tells a failed opening
    // from one that has not happened yet.
    EXPECT_TRUE(store->hasFailed());
    EXPECT_FALSE(store->isEnabled());
    // With the store off, operations still finish, with the empty answer of their kind: no id, an
    // empty array or a count of 0. A caller that waits for them is never left hanging.
    EXPECT_FALSE(await(store->upsertItem(QStringLiteral("Lives in Oslo"), QStringLiteral("personal"),
                                         MemoryScope::global, std::nullopt))
                     .has_value());
    EXPECT_FALSE(
        await(store->addItem(QStringLiteral("x"), QStringLiteral("general"), std::nullopt, MemoryScope::global))
            .has_value());
    EXPECT_EQ(await(store->exportItems()), json::array());
    EXPECT_EQ(await(store->importItems(json::array({{{"content", "a"}}}))), 0);
    EXPECT_EQ(changed.count(), 0);

    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte after all the attempts to write. A "-wal" file beside it would show
    // that SQLite had begun to treat the text as a database.
    EXPECT_EQ(file.readAll(), garbage);
    EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-wal")));
}

TEST_F(MemoryStoreTest, StoreWithoutDatabaseReportsMemoryOff)
{
    // Made without a path or preferences, this store has nothing to load, and its operations fail
    // at once in the same way as after a failed opening.
    MemoryService builtIn;
    EXPECT_FALSE(builtIn.isEnabled());
    EXPECT_FALSE(await(builtIn.upsertItem(QStringLiteral("Lives in Oslo"), QStringLiteral("personal"),
                                          MemoryScope::global, std::nullopt))
                     .has_value());
    EXPECT_FALSE(await(builtIn.removeItem(QStringLiteral("1"))));
}

TEST_F(MemoryStoreTest, RowsAreReadWithTheOwnerRule)
{
    struct Case {
        const char *name;
        json row;
        MemoryScope scope;
        std::optional<QString> persona;
        QString category;
    };
    // Scope and persona have to agree. Private or lore without a persona becomes global, a global
    // row drops the persona it came with, and an unknown scope counts as global and so drops it
    // too. Only the last case, lore owned by "p1", keeps both values.
    const Case cases[] = {
        {"lore without persona",
         {{"id", 1}, {"content", "a"}, {"scope", "lore"}, {"persona_id", nullptr}},
         MemoryScope::global,
         std::nullopt,
         "general"},
        {"private with empty persona",
         {{"id", 2}, {"content", "a"}, {"scope", "private"}, {"persona_id", ""}},
         MemoryScope::global,
         std::nullopt,
         "general"},
        {"global keeps no persona",
         {{"id", 3}, {"content", "a"}, {"scope", "global"}, {"persona_id", "p1"}, {"category", "work"}},
         MemoryScope::global,
         std::nullopt,
         "work"},
        {"unknown scope reads global",
         {{"id", 4}, {"content", "a"}, {"scope", "secret"}, {"persona_id", "p1"}},
         MemoryScope::global,
         std::nullopt,
         "general"},
        {"lore with persona",
         {{"id", 5}, {"content", "a"}, {"scope", "lore"}, {"persona_id", "p1"}},
         MemoryScope::lore,
         QStringLiteral("p1"),
         "general"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryItem item = MemoryItem::fromMap(c.row);
        EXPECT_EQ(item.scope, c.scope);
        EXPECT_EQ(item.personaId, c.persona);
        EXPECT_EQ(item.category, c.category);
        // Ids are integers in the row and text in the item, so 5 becomes "5".
        EXPECT_EQ(item.id, QString::number(c.row["id"].get<int>()));
    }

    // The same through the file: a lore row written without a persona loads as global.
    await(store->load());
    {
        // The table exists only because load() ran before this. The row is written behind the back
        // of the loaded store, so it takes a second store to read it.
        SqliteDatabase db(dbPath());
        db.exec("INSERT INTO memory_items (content, category, scope, persona_id, created_at, updated_at) "
                "VALUES ('Is a dragon rider', 'general', 'lore', NULL, 1, 1)");
    }
    auto again = reopen();
    await(again->load());
    ASSERT_EQ(again->items().size(), 1);
    EXPECT_EQ(again->items()[0].scope, MemoryScope::global);
    // An empty persona id must match nothing. Otherwise the ownerless row just loaded would be
    // counted as belonging to it.
    EXPECT_EQ(again->countForPersona(QString()), 0);
}

TEST_F(MemoryStoreTest, AddUpdateRemoveKeepListTableAndSignalInStep)
{
    await(store->load());
    QSignalSpy changed(store.get(), &MemoryService::changed);
    const QString first = add(QStringLiteral("Likes tea"), QStringLiteral("preference"));
    // QString() fills the optional with an empty text, which is not the same as std::nullopt. The
    // store has to treat both as no persona.
    const QString second =
        add(QStringLiteral("Fears spiders"), QStringLiteral("emotional"), MemoryScope::private_, QString());
    EXPECT_EQ(changed.count(), 2);
    // Private without a persona is stored as global; the newest comes first.
    ASSERT_EQ(store->items().size(), 2);
    EXPECT_EQ(store->items()[0].id, second);
    EXPECT_EQ(store->items()[0].scope, MemoryScope::global);
    // ifnull() is needed because joining text with NULL gives NULL in SQL. The id is 2 because
    // this is the second row added to a new table.
    EXPECT_EQ(column(dbPath(), "SELECT scope || '/' || ifnull(persona_id, 'null') FROM memory_items WHERE id = 2"),
              QStringLiteral("global/null"));

    EXPECT_TRUE(await(store->updateItem(first, QStringLiteral("Likes green tea"), QStringLiteral("lifestyle"))));
    EXPECT_EQ(item(first)->content, QStringLiteral("Likes green tea"));
    EXPECT_EQ(item(first)->category, QStringLiteral("lifestyle"));
    EXPECT_EQ(store->items()[1].id, first); // an update keeps its place
    // Each successful change sends one signal: two adds and one update make 3. The failed calls
    // below leave the count alone, and the removal brings it to 4.
    EXPECT_EQ(changed.count(), 3);

    // A non-integer or unknown id changes nothing and reports failure.
    EXPECT_FALSE(await(store->updateItem(QStringLiteral("abc"), QStringLiteral("x"), std::nullopt)));
    // "abc" cannot be turned into a number at all, while "999" is a valid id that matches no row,
    // so the two calls fail for different reasons.
    EXPECT_FALSE(await(store->updateItem(QStringLiteral("999"), QStringLiteral("x"), std::nullopt)));
    EXPECT_FALSE(await(store->removeItem(QStringLiteral("abc"))));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(store->items().size(), 2);

    EXPECT_TRUE(await(store->removeItem(second)));
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(changed.count(), 4);

    // What the table holds is what a restart loads.
    auto again = reopen();
    await(again->load());
    ASSERT_EQ(again->items().size(), 1);
    EXPECT_EQ(again->items()[0].content, QStringLiteral("Likes green tea"));
    EXPECT_EQ(again->items()[0].category, QStringLiteral("lifestyle"));
}

TEST_F(MemoryStoreTest, UpdateOwnerRules)
{
    await(store->load());
    const QString id =
        add(QStringLiteral("Has a sister"), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"));

    // A category alone leaves the owner and records nothing.
    EXPECT_TRUE(await(store->updateItemFields(id, {.category = QStringLiteral("work")})));
    EXPECT_EQ(item(id)->scope, MemoryScope::private_);
    EXPECT_EQ(item(id)->personaId, QStringLiteral("p1"));
    EXPECT_EQ(deleted(), json::array());

    // Case and surrounding spaces are not a new text.
    EXPECT_TRUE(await(store->updateItemFields(id, {.content = QStringLiteral("  has a SISTER ")})));
    EXPECT_EQ(deleted(), json::array());

    // Lore for another persona: the old owner is recorded as deleted.
    EXPECT_TRUE(await(store->updateItemFields(id, {.scope = MemoryScope::lore, .personaId = QStringLiteral("p2")})));
    EXPECT_EQ(item(id)->scope, MemoryScope::lore);
    EXPECT_EQ(item(id)->personaId, QStringLiteral("p2"));
    ASSERT_EQ(deleted().size(), 1u);
    // The record holds the owner and scope from before the change, p1 and private, while the item
    // already shows p2 and lore.
    EXPECT_EQ(deleted()[0]["personaId"], "p1");
    EXPECT_EQ(deleted()[0]["scope"], "private");

    // Clearing the persona without a scope makes it global, in the table too.
    EXPECT_TRUE(await(store->updateItemFields(id, {.clearPersonaId = true})));
    EXPECT_EQ(item(id)->scope, MemoryScope::global);
    EXPECT_FALSE(item(id)->personaId.has_value());
    EXPECT_EQ(column(dbPath(), "SELECT scope || '/' || ifnull(persona_id, 'null') FROM memory_items"),
              QStringLiteral("global/null"));
}

TEST_F(MemoryStoreTest, DeletionRecordKeepsPersonaMemoriesNewestLastAndAtMost500)
{
    await(store->load());
    const QString global = add(QStringLiteral("Likes tea"));
    await(store->removeItem(global));
    // A global memory has no persona, and its removal leaves no record.
    EXPECT_EQ(deleted(), json::array());

    const QString cat =
        add(QStringLiteral("Has a cat"), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"));
    const QString dog =
        add(QStringLiteral("Has a dog"), QStringLiteral("personal"), MemoryScope::lore, QStringLiteral("p1"));
    await(store->removeItem(cat));
    await(store->removeItem(dog));
    json records = deleted();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["content"], "Has a cat");
    EXPECT_EQ(records[0]["scope"], "private");
    EXPECT_EQ(records[0]["personaId"], "p1");
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromStdString(records[0]["deletedAt"].get<std::string>()), Qt::ISODateWithMs)
            .isValid());
    // A trailing Z would mark the time as UTC; the record holds it without a zone mark.
    EXPECT_EQ(records[0]["deletedAt"].get<std::string>().find('Z'), std::string::npos);

    // Deleted again after re-creating it (other case): one record, moved to the end.
    const QString catAgain =
        add(QStringLiteral("HAS A CAT "), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"));
    // The removed text matches the existing "Has a cat" record once trimmed and compared without
    // case. That record is replaced, so "Has a dog" moves to the front, and the new one keeps its
    // text as typed, with the trailing space.
    await(store->removeItem(catAgain));
    records = deleted();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["content"], "Has a dog");
    EXPECT_EQ(records[1]["content"], "HAS A CAT ");

    // A deletion from a paired machine is not recorded again.
    const QString fish =
        add(QStringLiteral("Has a fish"), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"));
    // This way of removing still deletes the memory, but the record stays at two entries.
    EXPECT_TRUE(await(store->removeItemUnrecorded(fish)));
    EXPECT_EQ(deleted().size(), 2u);

    // 501 records keep the newest 500; unreadable stored text counts as empty.
    json many = json::array();
    for (int i = 0; i < 500; ++i)
        many.push_back({{"content", "old " + std::to_string(i)},
                        {"scope", "private"},
                        {"personaId", "p9"},
                        {"deletedAt", "2020-01-01T00:00:00.000"}});
    // Planting the text here replaces the two records from above. The next removal has to read the
    // preference afresh to find the 500 entries.
    preferences->setString(QStringLiteral("memory_deleted_items"), QString::fromStdString(many.dump()));
    const QString last =
        add(QStringLiteral("Has a horse"), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"));
    await(store->removeItem(last));
    records = deleted();
    ASSERT_EQ(records.size(), 500u);
    // 500 planted records and one new one make 501, so the oldest, "old 0", is dropped. The list
    // now starts with "old 1" and ends with the horse at index 499.
    EXPECT_EQ(records[0]["content"], "old 1");
    EXPECT_EQ(records[499]["content"], "Has a horse");

    // The texts are empty, not JSON, JSON of the wrong type, and an array in which only one
    // element is an object. Reading must give an array each time, with at most that one object in
    // it.
    for (const char *bad : {"", "not json", "{\"a\": 1}", "[1, \"x\", {\"content\": \"kept\"}]"}) {
        preferences->setString(QStringLiteral("memory_deleted_items"), QString::fromUtf8(bad));
        const json read = deleted();
        EXPECT_TRUE(read.is_array()) << bad;
        EXPECT_LE(read.size(), 1u) << bad;
    }
}

TEST_F(MemoryStoreTest, PersonaMovesAndDeletes)
{
    await(store->load());
    add(QStringLiteral("Likes tea"));
    const QString priv =
        add(QStringLiteral("Has a cat"), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"));
    const QString lore =
        add(QStringLiteral("Rides a dragon"), QStringLiteral("general"), MemoryScope::lore, QStringLiteral("p1"));
    add(QStringLiteral("Is a knight"), QStringLiteral("general"), MemoryScope::lore, QStringLiteral("p2"));
    // Private and lore memories both count as belonging to the persona.
    EXPECT_EQ(store->countForPersona(QStringLiteral("p1")), 2);

    // An empty source persona moves nothing. If it matched memories without an owner, "Likes tea"
    // would be handed to p3.
    EXPECT_EQ(await(store->reassignPersona(QString(), QStringLiteral("p3"))), 0);
    // To another persona: each memory keeps its own scope.
    EXPECT_EQ(await(store->reassignPersona(QStringLiteral("p1"), QStringLiteral("p3"))), 2);
    EXPECT_EQ(store->countForPersona(QStringLiteral("p3")), 2);
    EXPECT_EQ(item(priv)->scope, MemoryScope::private_);
    EXPECT_EQ(item(lore)->scope, MemoryScope::lore);
    // For the old owner a move is a deletion, so p1 gets one record for each of its two memories.
    EXPECT_EQ(deleted().size(), 2u);

    // To no persona: global, without persona, in the table too.
    EXPECT_EQ(await(store->reassignPersona(QStringLiteral("p3"), std::nullopt)), 2);
    EXPECT_EQ(item(lore)->scope, MemoryScope::global);
    EXPECT_FALSE(item(lore)->personaId.has_value());
    // The three global rows are the tea, which always was, and the cat and the dragon moved just
    // now. The knight still belongs to p2.
    EXPECT_EQ(column(dbPath(), "SELECT count(*) FROM memory_items WHERE scope = 'global' AND persona_id IS NULL"),
              QStringLiteral("3"));
    EXPECT_EQ(await(store->reassignPersona(QStringLiteral("nobody"), std::nullopt)), 0);

    EXPECT_EQ(await(store->removeItemsForPersona(QStringLiteral("p2"))), 1);
    EXPECT_EQ(store->items().size(), 3);
    // An empty persona id must not delete the three global memories, which have no persona.
    EXPECT_EQ(await(store->removeItemsForPersona(QString())), 0);
    // The records add up over the test: two from the move to p3, two from the move to no persona
    // and one from deleting p2's memory.
    EXPECT_EQ(deleted().size(), 5u);

    // Old assignments: numeric ids with a persona move; others are skipped.
    const QHash<QString, QString> legacy{
        {item(priv)->id, QStringLiteral("p7")}, {QStringLiteral("abc"), QStringLiteral("p7")}, {lore, QString()}};
    // Of the three entries, "abc" is no numeric id and the dragon's has an empty persona, so only
    // the cat moves. It was global by now and becomes private to p7.
    EXPECT_EQ(await(store->applyLegacyPersonaAssignments(legacy)), std::optional<int>(1));
    EXPECT_EQ(item(priv)->scope, MemoryScope::private_);
    EXPECT_EQ(item(priv)->personaId, QStringLiteral("p7"));
    // An empty map gives a count of 0, which the optional keeps apart from having no value at all.
    EXPECT_EQ(await(store->applyLegacyPersonaAssignments({})), std::optional<int>(0));
}

TEST_F(MemoryStoreTest, ExportAndImportRoundTripAndFailWhole)
{
    await(store->load());
    add(QStringLiteral("Likes tea"), QStringLiteral("preference"));
    add(QStringLiteral("Has a cat"), QStringLiteral("personal"), MemoryScope::private_, QStringLiteral("p1"));
    const json exported = await(store->exportItems());
    ASSERT_EQ(exported.size(), 2u);
    EXPECT_EQ(exported[0]["content"], "Likes tea"); // id ascending
    EXPECT_EQ(exported[1]["scope"], "private");
    EXPECT_EQ(exported[1]["persona_id"], "p1");
    // exported is const, and reading an absent key from a const object is not allowed in
    // nlohmann::json. The key therefore has to be there, with null as its value.
    EXPECT_EQ(exported[0]["persona_id"], nullptr);
    EXPECT_TRUE(exported[0]["created_at"].is_number_integer());

    // An empty list keeps everything.
    EXPECT_EQ(await(store->importItems(json::array())), 0);
    // An import otherwise replaces what is stored, so without this exception an empty backup would
    // wipe the memories.
    EXPECT_EQ(store->items().size(), 2);

    // A bad element fails the whole import and keeps the old memories.
    for (const json &bad : {json::array({{{"content", "ok"}}, 5}), json::array({{{"content", 42}}})}) {
        // In the first list a good row comes before the number 5, so an import that stored rows as
        // it went would leave "ok" behind. In the second the row is an object, but its content is
        // a number.
        EXPECT_EQ(await(store->importItems(bad)), 0) << bad.dump();
        // Comparing the whole export covers ids and times too, so deleting the old rows and adding
        // them again would not go unnoticed.
        EXPECT_EQ(await(store->exportItems()), exported);
    }

    QSignalSpy changed(store.get(), &MemoryService::changed);
    // Five rows go in and three are stored, because the one with empty text and the one without
    // any are skipped. A null category becomes "general" and the unknown key "extra" is ignored.
    const json rows = json::array({
        {{"id", 77}, {"content", "Speaks Norwegian"}, {"category", nullptr}, {"extra", true}},
        {{"content", ""}},
        {{"category", "work"}},
        {{"content", "Is a bard"}, {"scope", "lore"}, {"persona_id", "p5"}, {"created_at", 5}, {"updated_at", 6}},
        {{"content", "Is shy"}, {"scope", "private"}, {"persona_id", ""}},
    });
    EXPECT_EQ(await(store->importItems(rows)), 3);
    EXPECT_GE(changed.count(), 1);
    const json after = await(store->exportItems());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0]["content"], "Speaks Norwegian");
    EXPECT_EQ(after[0]["category"], "general");
    // The id in the backup is not taken over; the table gives out its own.
    EXPECT_NE(after[0]["id"], 77);
    EXPECT_EQ(after[1]["scope"], "lore");
    // Times given in the row are kept instead of being replaced by the time of the import.
    EXPECT_EQ(after[1]["created_at"], 5);
    EXPECT_EQ(after[2]["scope"], "global");
    EXPECT_EQ(after[2]["persona_id"], nullptr);
    // The three imported rows are all there is: the two memories from before are gone from the
    // list as well as from the table.
    EXPECT_EQ(store->items().size(), 3);
}

TEST_F(MemoryStoreTest, SwitchIsStoredAndReadBack)
{
    await(store->load());
    QSignalSpy changed(store.get(), &MemoryService::changed);
    store->setEnabled(false);
    // The switch takes effect and sends its signal within the call, so there is nothing to wait
    // for.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(store->isEnabled());
    EXPECT_EQ(preferences->getBool(QStringLiteral("memory_enabled")), false);
    // The second store shares the same Preferences object, so it finds the value whether or not
    // the file has been written yet.
    auto again = reopen();
    EXPECT_TRUE(again->isEnabled()); // on until loaded otherwise
    await(again->load());
    EXPECT_FALSE(again->isEnabled());
    // Memory operations still work while the switch is off.
    EXPECT_TRUE(await(again->addItem(QStringLiteral("x"), QStringLiteral("general"), std::nullopt, MemoryScope::global))
                    .has_value());
}

} // namespace
