/*
 * Takes database files from each schema state to an opened connection and checks the version,
 * columns and rows that come out. Tests about an existing file must write it before they ask the
 * service for its connection, because the first request opens the file and upgrades it. After
 * that, openShared() hands out the connection and the scalar helpers read single values from it. A
 * new file is compared column by column in order, an upgraded one only as a set of names.
 */
#include "StorageTestEnv.h"

#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteError.h"
#include "services/storage/SqliteStatement.h"
#include "support/TestUtil.h"

#include <QFile>

namespace
{

// The order counts here: a new file must list its columns exactly like this. Upgraded files are
// compared through sorted(), because ALTER TABLE appends a column at the end of the table and
// their order therefore depends on the version they started from.
const QStringList kConversationColumns = {"id",
                                          "title",
                                          "created_at",
                                          "updated_at",
                                          "message_ids",
                                          "settings",
                                          "folder_id",
                                          "last_response_id",
                                          "parent_conversation_id"};
const QStringList kMessageColumns = {"id",
                                     "content",
                                     "role",
                                     "timestamp",
                                     "model",
                                     "stats",
                                     "model_info",
                                     "runtime_info",
                                     "usage",
                                     "image_urls",
                                     "file_attachments",
                                     "response_id",
                                     "image_prompt",
                                     "generated_image_paths",
                                     "generated_image_info",
                                     "participant_id",
                                     "expression",
                                     "alternatives",
                                     "alternative_index",
                                     "conversation_id"};
const QStringList kFolderColumns = {"id",        "name", "color", "created_at", "updated_at", "conversation_ids",
                                    "sort_order"};

// The service object dies on return while the pointer stays in use, which works because the
// connection belongs to no single instance.
SqliteDatabase *openShared()
{
    DatabaseService service;
    return TestUtil::await(service.database());
}

QString scalarText(SqliteDatabase &db, const char *sql)
{
    auto stmt = db.prepare(sql);
    return stmt->step() ? stmt->text(0) : QStringLiteral("<no row>");
}

// Gives -1 when no row comes back, a value that count(*) cannot produce, so a missing row is not
// mistaken for a count of zero.
qint64 scalar(SqliteDatabase &db, const char *sql)
{
    auto stmt = db.prepare(sql);
    return stmt->step() ? stmt->int64(0) : -1;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Writes an old file straight through SQLite, as the old application left it.
void writeOldFile(const QString &sqlText)
{
    // This connection is local and gone on return, before the test asks the service to open the
    // same path.
    SqliteDatabase old(DatabaseService::databasePath());
    // One transaction around the whole script means that a failing statement leaves no
    // half-written file to be upgraded. The script has to set user_version itself, as nothing is
    // added here.
    old.exec(("BEGIN;\n" + sqlText + "\nCOMMIT;").toUtf8().constData());
}

} // namespace

using DatabaseSchemaTest = StorageTest;

TEST_F(DatabaseSchemaTest, NewFileIsCreatedAtCurrentVersion)
{
    SqliteDatabase *db = openShared();
    // The current schema version. Raising it means changing the column lists, the other checks for
    // 13 and the upper end of the parameter range, and adding a fixture for the version left
    // behind.
    EXPECT_EQ(db->userVersion(), 13);
    EXPECT_EQ(db->columnNames("conversations"), kConversationColumns);
    EXPECT_EQ(db->columnNames("messages"), kMessageColumns);
    EXPECT_EQ(db->columnNames("folders"), kFolderColumns);
    // SQLite keeps this setting per connection and not in the file, so it must be asked on the
    // shared connection itself.
    EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalarText(*db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_messages_conversation_time'"), 1);
}

TEST_F(DatabaseSchemaTest, EveryInstanceSharesOneConnection)
{
    DatabaseService a;
    DatabaseService b;
    // Both requests go out before either is awaited, so the second may arrive while the first is
    // still opening the file. It must still end in the same connection.
    auto first = a.database();
    auto second = b.database();
    SqliteDatabase *x = TestUtil::await(std::move(first));
    SqliteDatabase *y = TestUtil::await(std::move(second));
    EXPECT_EQ(x, y);
    EXPECT_EQ(TestUtil::await(DatabaseService().database()), x);
}

class DatabaseMigrationTest : public StorageTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DatabaseMigrationTest, OldFileIsUpgradedAndKeepsItsRows)
{
    const int version = GetParam();
    // Parameter 7, for example, loads storage/schema_v7.sql.
    writeOldFile(QString::fromUtf8(TestUtil::fixture(QStringLiteral("storage/schema_v%1.sql").arg(version))));

    SqliteDatabase *db = openShared();
    EXPECT_EQ(db->userVersion(), 13);
    EXPECT_EQ(sorted(db->columnNames("conversations")), sorted(kConversationColumns));
    EXPECT_EQ(sorted(db->columnNames("messages")), sorted(kMessageColumns));
    EXPECT_EQ(sorted(db->columnNames("folders")), sorted(kFolderColumns));

    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM conversations"), 2);
    EXPECT_EQ(scalarText(*db, "SELECT title FROM conversations WHERE id = 'c2'"), "Second chat");
    EXPECT_EQ(scalarText(*db, "SELECT settings FROM conversations WHERE id = 'c2'"), "{\"isGroupChat\":true}");
    EXPECT_EQ(scalar(*db, "SELECT updated_at FROM conversations WHERE id = 'c1'"), 1700000100000);
    EXPECT_EQ(scalarText(*db, "SELECT group_concat(id || ':' || content, ',') FROM messages"), "m1:Hello,m2:Hi there");
    // Columns that an upgrade adds must read NULL in old rows, not an empty string.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM messages WHERE expression IS NULL AND alternatives IS NULL"), 2);
    // From version 3 on the fixture holds one folder. Before that there is none, but the upgrade
    // must still leave an empty folders table for the count to run on.
    if (version >= 3) {
        EXPECT_EQ(scalarText(*db, "SELECT name || '/' || sort_order FROM folders"), "Work/0");
    } else {
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM folders"), 0);
    }
    // The foreign key still cascades after the upgrade.
    db->exec("DELETE FROM conversations WHERE id = 'c1'");
    // Both messages belong to c1, so deleting that one conversation empties the table.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM messages"), 0);
}

// Range leaves out its upper end: the versions are 1 to 12, and 13 is the current one.
INSTANTIATE_TEST_SUITE_P(EveryOldVersion, DatabaseMigrationTest, ::testing::Range(1, 13));

TEST_F(DatabaseSchemaTest, GuardedStepAddsOnlyTheMissingColumn)
{
    // Version 9 with "alternatives" already present but not "alternative_index".
    QString sql = QString::fromUtf8(TestUtil::fixture(QStringLiteral("storage/schema_v9.sql")));
    // The marker value in m2 tells a column that was left in place from one that was dropped and
    // added again, which would read NULL.
    sql += QStringLiteral("ALTER TABLE messages ADD COLUMN alternatives TEXT;\n"
                          "UPDATE messages SET alternatives = '[]' WHERE id = 'm2';\n");
    writeOldFile(sql);
    SqliteDatabase *db = openShared();
    EXPECT_EQ(db->userVersion(), 13);
    EXPECT_EQ(sorted(db->columnNames("messages")), sorted(kMessageColumns));
    EXPECT_EQ(scalarText(*db, "SELECT alternatives FROM messages WHERE id = 'm2'"), "[]");
}

TEST_F(DatabaseSchemaTest, NewerFileIsOpenedAsItIs)
{
    writeOldFile(QString::fromUtf8(TestUtil::fixture(QStringLiteral("storage/schema_v12.sql"))) +
                 QStringLiteral("ALTER TABLE messages ADD COLUMN expression TEXT;\n"
                                "ALTER TABLE messages ADD COLUMN future_column TEXT;\n"
                                "PRAGMA user_version = 15;\n"));
    SqliteDatabase *db = openShared();
    EXPECT_EQ(db->userVersion(), 15);
    EXPECT_TRUE(db->columnNames("messages").contains("future_column"));
    // The index a new file gets is absent too, so opening a newer file skips index creation as
    // well as the column steps.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 0);

    // Opening it again changes nothing either.
    DatabaseService::closeForTesting();
    // Without the close before it, this would return the connection already open and say nothing
    // about a second opening.
    EXPECT_EQ(openShared()->userVersion(), 15);
}

TEST_F(DatabaseSchemaTest, FailedUpgradeRollsBackAndLeavesTheHandleUnset)
{
    // An unguarded step meets a column that already exists.
    writeOldFile(QString::fromUtf8(TestUtil::fixture(QStringLiteral("storage/schema_v3.sql"))) +
                 QStringLiteral("ALTER TABLE messages ADD COLUMN response_id TEXT;\n"));
    DatabaseService service;
    EXPECT_TRUE(failsWith<SqliteError>(service.database()));

    {
        SqliteDatabase check(DatabaseService::databasePath());
        // The version and the columns must go back together. A file with some columns added but
        // the old version number would meet the same steps again at the next opening.
        EXPECT_EQ(check.userVersion(), 3);
        EXPECT_FALSE(check.columnNames("conversations").contains("parent_conversation_id"));
        // Repair the file by hand; the next use tries the opening again.
        check.exec("PRAGMA user_version = 4");
    }
    // The same service object is asked again, so a failed opening must not be kept as its answer.
    // With the version set to 4, the upgrade starts past the step that adds response_id, the
    // column this file already has.
    SqliteDatabase *db = TestUtil::await(service.database());
    EXPECT_EQ(db->userVersion(), 13);
}

TEST_F(DatabaseSchemaTest, StatementsBindValuesNeverSpliceThem)
{
    SqliteDatabase *db = openShared();
    // Pasted between quotes, this text would close the literal and the statement, drop the table
    // and comment out the rest.
    const QString hostile = QStringLiteral("x'); DROP TABLE messages; --");
    SqliteStatement &insert = db->statement("INSERT INTO conversations (id, title, created_at, updated_at, "
                                            "message_ids, settings) VALUES (?1, ?2, 0, 0, '[]', '{}')");
    // Parameters count from 1, while result columns count from 0.
    insert.bind(1, hostile);
    insert.bind(2, QStringLiteral("Ünïcödé 😀"));
    insert.run();
    EXPECT_TRUE(db->tableExists("messages"));
    SqliteStatement &select = db->statement("SELECT title FROM conversations WHERE id = ?1");
    select.bind(1, hostile);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), QStringLiteral("Ünïcödé 😀"));
}
