/*
 * Wraps one SQLite connection and turns its failures into SqliteError. Fixed SQL goes through a
 * cache of prepared statements keyed by its exact text, which the connection owns; SQL built at
 * run time gets a statement owned by the caller. The schema helpers share that cache and reset
 * their statement after reading, so no read stays open behind them.
 */
#include "services/storage/SqliteDatabase.h"

#include "services/storage/SqliteError.h"
#include "services/storage/SqliteStatement.h"

#include <sqlite3.h>

SqliteDatabase::SqliteDatabase(const QString &path) : m_path(path)
{
    // NOMUTEX means SQLite does not serialize calls on this connection, so two threads must not
    // use it at the same time.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The handle can be null when SQLite could not allocate it. The message is copied before
        // the close because it belongs to the connection.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SqliteError(rc, "cannot open " + path.toStdString() + ": " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Waits a little instead of failing at once when another process holds a lock.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteDatabase::~SqliteDatabase()
{
    // Cached statements are finalized first, since sqlite3_close_v2 puts off the real close while
    // any statement remains.
    qDeleteAll(m_cache);
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

void SqliteDatabase::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(sqlite3_extended_errcode(m_db), message + " in: " + sql);
    }
}

SqliteStatement &SqliteDatabase::statement(const char *sql)
{
    // The lookup key only points at the caller's text; the insert below makes a copy that the
    // cache can keep.
    const QByteArray key = QByteArray::fromRawData(sql, qsizetype(qstrlen(sql)));
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) {
        it.value()->reset();
        return *it.value();
    }
    auto *stmt = new SqliteStatement(m_db, sql);
    // Inserted only after construction succeeded, so SQL that fails to prepare leaves no entry.
    m_cache.insert(QByteArray(sql), stmt);
    return *stmt;
}

std::unique_ptr<SqliteStatement> SqliteDatabase::prepare(const QByteArray &sql)
{
    return std::make_unique<SqliteStatement>(m_db, sql.constData());
}

int SqliteDatabase::userVersion()
{
    SqliteStatement &stmt = statement("PRAGMA user_version");
    stmt.step();
    const int version = int(stmt.int64(0));
    stmt.reset();
    return version;
}

void SqliteDatabase::setUserVersion(int version)
{
    // A pragma takes no parameters; the value is our own integer.
    exec(QByteArray("PRAGMA user_version = " + QByteArray::number(version)).constData());
}

QStringList SqliteDatabase::columnNames(const QString &table)
{
    SqliteStatement &stmt = statement("SELECT name FROM pragma_table_info(?1)");
    stmt.bind(1, table);
    QStringList names;
    while (stmt.step())
        names.append(stmt.text(0));
    stmt.reset();
    return names;
}

bool SqliteDatabase::tableExists(const QString &table)
{
    SqliteStatement &stmt = statement("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    stmt.bind(1, table);
    const bool found = stmt.step();
    stmt.reset();
    return found;
}

int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

bool SqliteDatabase::autocommit() const
{
    return sqlite3_get_autocommit(m_db) != 0;
}
