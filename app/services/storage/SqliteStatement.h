#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement. Values are only ever bound as parameters, never spliced
// into the SQL text. Indices of bind() start at 1, those of the column readers at 0,
// as in SQLite itself.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Makes the statement ready for a new run: resets it and clears all bindings.
    void reset();

    void bindNull(int index);
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, qint64(value)); }
    void bind(int index, double value);
    void bind(int index, const QString &text);
    // UTF-8 text, copied by SQLite.
    void bindUtf8(int index, const QByteArray &utf8);
    // UTF-8 text SQLite reads in place, without a copy: the bytes must stay
    // as they are until the statement has run (for large values bound once).
    void bindUtf8InPlace(int index, const char *data, qsizetype size);
    void bind(int index, const std::optional<QString> &text);
    void bind(int index, const std::optional<qint64> &value);
    void bind(int index, const std::optional<int> &value);
    // Index of a named parameter such as ":id"; 0 when the statement has none of that name.
    int parameterIndex(const char *name) const;
    int parameterCount() const;

    // Runs one step; true when a row is ready, false when the statement is done.
    bool step();
    // Steps to the end (for statements that return no rows).
    void run();

    int columnCount() const;
    QString columnName(int column) const;
    // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB.
    int columnType(int column) const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // The column as text (NULL gives an empty text).
    QString text(int column) const;
    std::optional<QString> optText(int column) const;
    std::optional<qint64> optInt64(int column) const;
    // The raw UTF-8 bytes of a text column (NULL gives an empty array).
    QByteArray utf8(int column) const;
    // Pointer and length of the UTF-8 bytes, valid until the next step or reset.
    const char *utf8Data(int column, int *length) const;

    sqlite3_stmt *handle() const { return m_stmt; }

private:
    [[noreturn]] void fail(int rc) const;
    void check(int rc) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};
