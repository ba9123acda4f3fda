#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

// A failure of PostgreSQL; `sqlState` is the five-character SQLSTATE when the
// server gave one (e.g. "23505" for a unique violation).
class PgError : public std::runtime_error
{
public:
    PgError(const QByteArray &sqlState, const QString &message)
        : std::runtime_error(message.toStdString()), m_sqlState(sqlState)
    {
    }
    const QByteArray &sqlState() const { return m_sqlState; }

private:
    QByteArray m_sqlState;
};

// One result of a statement: rows of text values (none: SQL NULL).
class PgResult
{
public:
    explicit PgResult(pg_result *result);
    ~PgResult();
    PgResult(PgResult &&other) noexcept;
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;
    PgResult &operator=(PgResult &&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    QByteArray value(int row, int column) const;
    // The value's bytes in place, valid as long as the result.
    std::string_view view(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(value(row, column)); }
    qint64 int64(int row, int column) const { return value(row, column).toLongLong(); }
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 affected() const;

private:
    pg_result *m_result = nullptr;
};

// One connection to the host's database. Every value travels as a bound text
// parameter; no outside text is ever part of a statement. A parameter with a
// NUL byte is refused (SQLSTATE 22021) rather than cut short there, as
// libpq's text parameters would.
class PgConnection
{
public:
    // A libpq connection string ("host=/path dbname=cloud"); throws PgError.
    explicit PgConnection(const QString &conninfo);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    using Params = QList<std::optional<QByteArray>>;
    // Runs one statement with its parameters ($1, $2, ...); throws PgError.
    PgResult exec(const char *sql, const Params &params = {});
    // Runs SQL without parameters (schema, several statements).
    void execScript(const char *sql);
    // Runs the statements in one round trip to the server (libpq's pipeline
    // mode), as one implicit transaction, and gives their results in order;
    // throws the first PgError (the later statements then do not run).
    struct Statement {
        const char *sql;
        const Params &params;
    };
    std::vector<PgResult> execPipelined(const std::vector<Statement> &statements);

    // Whether the database has dropped the connection (a restart, a crash).
    bool isLost() const;
    // Opens the connection again when it was lost, also when the server's
    // goodbye is only waiting unread on the socket; throws PgError when the
    // database cannot be reached.
    void reopenIfLost();
    // Statements that succeeded on this connection so far.
    quint64 statementsDone() const { return m_statementsDone; }

    pg_conn *handle() const { return m_conn; }
    int socket() const;
    // Reads what arrived on the socket and gives the pending notifications
    // (channel, payload).
    QList<std::pair<QString, QString>> takeNotifications();

private:
    pg_conn *m_conn = nullptr;
    quint64 m_statementsDone = 0;
};

// Runs its statements in one transaction that rolls back unless committed.
class PgTransaction
{
public:
    explicit PgTransaction(PgConnection &connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction &) = delete;
    PgTransaction &operator=(const PgTransaction &) = delete;
    void commit();

private:
    PgConnection &m_connection;
    bool m_done = false;
};
