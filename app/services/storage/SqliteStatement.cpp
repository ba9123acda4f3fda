/*
 * Carries one SQL statement through its cycle: prepare, bind, step through the rows while reading
 * columns, then reset before binding again. Failures to prepare, bind or step are thrown as
 * SqliteError with SQLite's message and the SQL text. Column readers do not throw such errors;
 * they read the row that the last successful step made current. The optional variants of bind and
 * read map an empty optional to SQL NULL and back.
 */
#include "services/storage/SqliteStatement.h"

#include "services/storage/SqliteError.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql) : m_db(db)
{
    // The length -1 reads up to the terminating zero. The persistent flag tells SQLite that the
    // statement will be kept and reused.
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        // The destructor does not run when a constructor throws, so nothing may be left to release
        // here.
        m_stmt = nullptr;
        throw SqliteError(rc, std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::fail(int rc) const
{
    const char *sql = sqlite3_sql(m_stmt);
    // The connection's extended code is preferred as the more exact one; rc is used when the
    // connection reports 0.
    throw SqliteError(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : rc,
                      std::string(sqlite3_errmsg(m_db)) + (sql ? std::string(" in: ") + sql : std::string()));
}

void SqliteStatement::check(int rc) const
{
    if (rc != SQLITE_OK) fail(rc);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset alone keeps the old values. After clearing, a parameter that is not bound
    // again counts as NULL instead of repeating the previous run's value.
    sqlite3_clear_bindings(m_stmt);
}

void SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
}

void SqliteStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
}

void SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value));
}

void SqliteStatement::bind(int index, const QString &text)
{
    // SQLite keeps text as UTF-8; converting here once is cheaper than text16.
    bindUtf8(index, text.toUtf8());
}

void SqliteStatement::bindUtf8(int index, const QByteArray &utf8)
{
    // A null QByteArray still means the empty text, never SQL NULL.
    check(sqlite3_bind_text(m_stmt, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

void SqliteStatement::bindUtf8InPlace(int index, const char *data, qsizetype size)
{
    // A null pointer would bind SQL NULL, so an empty size passes "" and stays an empty text.
    check(sqlite3_bind_text64(m_stmt, index, size > 0 ? data : "", sqlite3_uint64(size), SQLITE_STATIC, SQLITE_UTF8));
}

void SqliteStatement::bind(int index, const std::optional<QString> &text)
{
    // Only an empty optional becomes NULL; an optional holding an empty or null QString is stored
    // as the empty text.
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void SqliteStatement::bind(int index, const std::optional<qint64> &value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqliteStatement::bind(int index, const std::optional<int> &value)
{
    if (value)
        bind(index, qint64(*value));
    else
        bindNull(index);
}

int SqliteStatement::parameterIndex(const char *name) const
{
    return sqlite3_bind_parameter_index(m_stmt, name);
}

int SqliteStatement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Leave the statement reusable before reporting.
    const SqliteError error(sqlite3_extended_errcode(m_db), std::string(sqlite3_errmsg(m_db)) + " in: " +
                                                                (sqlite3_sql(m_stmt) ? sqlite3_sql(m_stmt) : ""));
    // The error was built first, with its own copy of the message, so it does not depend on what
    // the reset does to the connection's error state.
    sqlite3_reset(m_stmt);
    throw error;
}

void SqliteStatement::run()
{
    // Rows that the statement does return are stepped over and dropped.
    while (step()) {
    }
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int SqliteStatement::columnType(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    // SQLite converts as needed and gives 0 for NULL; optInt64 tells the two apart.
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // Asked after the text call, so it counts the bytes of the converted UTF-8: the integer 42
    // gives "42" and size 2.
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? QString::fromUtf8(data, size) : QString();
}

std::optional<QString> SqliteStatement::optText(int column) const
{
    // The null check comes before the read because SQLite leaves the column type undefined once a
    // value has been converted.
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::optional<qint64> SqliteStatement::optInt64(int column) const
{
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

QByteArray SqliteStatement::utf8(int column) const
{
    int size = 0;
    const char *data = utf8Data(column, &size);
    // Copies the bytes, so the result outlives the next step or reset, unlike the pointer from
    // utf8Data.
    return data ? QByteArray(data, size) : QByteArray();
}

const char *SqliteStatement::utf8Data(int column, int *length) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    *length = sqlite3_column_bytes(m_stmt, column);
    return data;
}
