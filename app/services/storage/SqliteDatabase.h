#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3;
class SqliteStatement;

// One open SQLite connection, closed when the object goes. Statements with values
// are prepared once and reused (statement()); values always go in as bound
// parameters.
class SqliteDatabase
{
public:
    // Opens (and creates when absent) the file read-write; throws SqliteError.
    explicit SqliteDatabase(const QString &path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    const QString &path() const { return m_path; }

    // Runs SQL without parameters (schema statements, pragmas), one or more statements.
    void exec(const char *sql);
    // A prepared statement from the connection's cache, reset and with no bindings.
    // It stays valid as long as the connection; do not hold it across another
    // statement() call for the same SQL.
    SqliteStatement &statement(const char *sql);
    // A statement of its own, for SQL built at run time from known identifiers.
    std::unique_ptr<SqliteStatement> prepare(const QByteArray &sql);

    int userVersion();
    void setUserVersion(int version);
    // The column names of a table, as SQLite's table_info gives them.
    QStringList columnNames(const QString &table);
    bool tableExists(const QString &table);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // False while a transaction is open.
    bool autocommit() const;

    sqlite3 *handle() const { return m_db; }

private:
    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QByteArray, SqliteStatement *> m_cache;
};
