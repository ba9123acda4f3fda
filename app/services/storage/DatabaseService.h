#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class SqliteDatabase;

// The way into "chat_app.db": conversations, messages and folders. It holds no
// state; every instance works on the one connection of the process, opened on
// first use and kept open. Operations are coroutines on the caller's thread;
// errors of SQLite reach the caller as SqliteError.
class DatabaseService {
public:
    static constexpr int kSchemaVersion = 13;
    static constexpr const char *kFileName = "chat_app.db";

    DatabaseService() = default;

    // The shared connection; the first call opens (and creates or upgrades) the file.
    QCoro::Task<SqliteDatabase *> database();

    // Closes the shared connection so the next use opens the file again (tests).
    static void closeForTesting();
    // Where the file lies: the databases folder of AppPaths.
    static QString databasePath();

private:
    static SqliteDatabase *_initDatabase();
    static void _onCreate(SqliteDatabase &db, int version);
    static void _onUpgrade(SqliteDatabase &db, int oldVersion, int newVersion);
    static bool _columnExists(SqliteDatabase &db, const QString &table, const QString &column);
    // The indexes that the queries need; safe to run on every opening.
    static void createIndexes(SqliteDatabase &db);
};
