#include "services/storage/DatabaseService.h"

#include "services/storage/AppPaths.h"
#include "services/storage/FilePrivacy.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteTransaction.h"

#include <memory>

namespace
{

std::unique_ptr<SqliteDatabase> &sharedConnection()
{
    static std::unique_ptr<SqliteDatabase> connection;
    return connection;
}

void addColumn(SqliteDatabase &db, const char *sql)
{
    db.exec(sql);
}

} // namespace

QString DatabaseService::databasePath()
{
    return AppPaths::databasesDir() + u'/' + QLatin1String(kFileName);
}

QCoro::Task<SqliteDatabase *> DatabaseService::database()
{
    // Opening is synchronous on this thread, so a second caller can never see a
    // half-open connection and the file is opened once.
    if (!sharedConnection()) sharedConnection().reset(_initDatabase());
    co_return sharedConnection().get();
}

void DatabaseService::closeForTesting()
{
    sharedConnection().reset();
}

SqliteDatabase *DatabaseService::_initDatabase()
{
    auto db = std::make_unique<SqliteDatabase>(databasePath());
    db->exec("PRAGMA foreign_keys = ON");
    // WAL lets a backup read while a reply is being saved; NORMAL sync is safe with WAL.
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    // SQLite gives the journal files the database's own mode; all three stay the owner's.
    for (const char *suffix : {"", "-wal", "-shm"})
        FilePrivacy::makeOwnerOnly(databasePath() + QLatin1String(suffix));

    SqliteTransaction transaction(*db);
    const int version = db->userVersion();
    if (version == 0) {
        _onCreate(*db, kSchemaVersion);
    } else if (version < kSchemaVersion) {
        _onUpgrade(*db, version, kSchemaVersion);
    }
    // A file from a newer application is used as it is: its schema is not ours to
    // touch and its version is never stamped back.
    if (version <= kSchemaVersion) {
        createIndexes(*db);
        // A table of its own beside the schema (an older app leaves it alone).
        createSyncRecords(*db);
        if (version != kSchemaVersion) db->setUserVersion(kSchemaVersion);
    }
    transaction.commit();
    return db.release();
}

void DatabaseService::_onCreate(SqliteDatabase &db, int /*version*/)
{
    db.exec("CREATE TABLE conversations ("
            "id TEXT PRIMARY KEY, "
            "title TEXT NOT NULL, "
            "created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL, "
            "message_ids TEXT NOT NULL, "
            "settings TEXT NOT NULL, "
            "folder_id TEXT, "
            "last_response_id TEXT, "
            "parent_conversation_id TEXT)");
    db.exec("CREATE TABLE messages ("
            "id TEXT PRIMARY KEY, "
            "content TEXT NOT NULL, "
            "role TEXT NOT NULL, "
            "timestamp INTEGER NOT NULL, "
            "model TEXT, "
            "stats TEXT, "
            "model_info TEXT, "
            "runtime_info TEXT, "
            "usage TEXT, "
            "image_urls TEXT, "
            "file_attachments TEXT, "
            "response_id TEXT, "
            "image_prompt TEXT, "
            "generated_image_paths TEXT, "
            "generated_image_info TEXT, "
            "participant_id TEXT, "
            "expression TEXT, "
            "alternatives TEXT, "
            "alternative_index INTEGER, "
            "conversation_id TEXT NOT NULL, "
            "FOREIGN KEY (conversation_id) REFERENCES conversations (id) ON DELETE CASCADE)");
    db.exec("CREATE TABLE folders ("
            "id TEXT PRIMARY KEY, "
            "name TEXT NOT NULL, "
            "color TEXT, "
            "created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL, "
            "conversation_ids TEXT NOT NULL, "
            "sort_order INTEGER NOT NULL DEFAULT 0)");
}

void DatabaseService::_onUpgrade(SqliteDatabase &db, int oldVersion, int /*newVersion*/)
{
    // Steps 2 to 7 add their columns unconditionally (a column that is already
    // there fails the opening); steps 8 to 13 check first.
    if (oldVersion < 2) {
        addColumn(db, "ALTER TABLE messages ADD COLUMN stats TEXT");
        addColumn(db, "ALTER TABLE messages ADD COLUMN model_info TEXT");
        addColumn(db, "ALTER TABLE messages ADD COLUMN runtime_info TEXT");
        addColumn(db, "ALTER TABLE messages ADD COLUMN usage TEXT");
    }
    if (oldVersion < 3) {
        db.exec("CREATE TABLE folders ("
                "id TEXT PRIMARY KEY, "
                "name TEXT NOT NULL, "
                "color TEXT, "
                "created_at INTEGER NOT NULL, "
                "updated_at INTEGER NOT NULL, "
                "conversation_ids TEXT NOT NULL)");
        addColumn(db, "ALTER TABLE conversations ADD COLUMN folder_id TEXT");
        addColumn(db, "ALTER TABLE messages ADD COLUMN image_urls TEXT");
    }
    if (oldVersion < 4) addColumn(db, "ALTER TABLE messages ADD COLUMN response_id TEXT");
    if (oldVersion < 5) addColumn(db, "ALTER TABLE conversations ADD COLUMN parent_conversation_id TEXT");
    if (oldVersion < 6) {
        addColumn(db, "ALTER TABLE messages ADD COLUMN image_prompt TEXT");
        addColumn(db, "ALTER TABLE messages ADD COLUMN generated_image_paths TEXT");
    }
    if (oldVersion < 7) addColumn(db, "ALTER TABLE conversations ADD COLUMN last_response_id TEXT");
    if (oldVersion < 8 && !_columnExists(db, QStringLiteral("folders"), QStringLiteral("sort_order")))
        addColumn(db, "ALTER TABLE folders ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0");
    if (oldVersion < 9 && !_columnExists(db, QStringLiteral("messages"), QStringLiteral("participant_id")))
        addColumn(db, "ALTER TABLE messages ADD COLUMN participant_id TEXT");
    if (oldVersion < 10) {
        if (!_columnExists(db, QStringLiteral("messages"), QStringLiteral("alternatives")))
            addColumn(db, "ALTER TABLE messages ADD COLUMN alternatives TEXT");
        if (!_columnExists(db, QStringLiteral("messages"), QStringLiteral("alternative_index")))
            addColumn(db, "ALTER TABLE messages ADD COLUMN alternative_index INTEGER");
    }
    if (oldVersion < 11 && !_columnExists(db, QStringLiteral("messages"), QStringLiteral("file_attachments")))
        addColumn(db, "ALTER TABLE messages ADD COLUMN file_attachments TEXT");
    if (oldVersion < 12 && !_columnExists(db, QStringLiteral("messages"), QStringLiteral("generated_image_info")))
        addColumn(db, "ALTER TABLE messages ADD COLUMN generated_image_info TEXT");
    if (oldVersion < 13 && !_columnExists(db, QStringLiteral("messages"), QStringLiteral("expression")))
        addColumn(db, "ALTER TABLE messages ADD COLUMN expression TEXT");
}

bool DatabaseService::_columnExists(SqliteDatabase &db, const QString &table, const QString &column)
{
    return db.columnNames(table).contains(column, Qt::CaseSensitive);
}

void DatabaseService::createSyncRecords(SqliteDatabase &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS deleted_messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, "
            "deleted_at INTEGER NOT NULL)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_deleted_messages_conversation ON deleted_messages (conversation_id, "
            "deleted_at)");
}

void DatabaseService::createIndexes(SqliteDatabase &db)
{
    // Messages of one conversation in time order: the open chat, the preview, the
    // fingerprints and the cascade of a conversation delete all use it.
    db.exec("CREATE INDEX IF NOT EXISTS idx_messages_conversation_time ON messages (conversation_id, timestamp)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_conversations_updated ON conversations (updated_at)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_folders_sort ON folders (sort_order, name)");
}
