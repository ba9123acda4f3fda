/*
 * Runs SQL through libpq and turns a failed connect or statement into a PgError. A caller opens a
 * connection, runs statements singly, as a pipeline or as a script, and reads rows from PgResult,
 * which owns the libpq result and frees it. Statements that succeed raise a counter; failed ones
 * leave it alone. Notifications arrive on the same socket and are read without waiting.
 * PgTransaction brackets the statements between its construction and commit(), and otherwise rolls
 * back in its destructor.
 */
#include "PgConnection.h"

#include <libpq-fe.h>

#include <vector>

namespace
{

[[noreturn]] void throwResultError(PGresult *result, PGconn *conn)
{
    // Takes ownership of the result. State and message point into it, so both are copied before
    // PQclear. With a null result the connection's own message is used and the SQLSTATE stays
    // empty.
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString message = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    const QByteArray sqlState = state ? QByteArray(state) : QByteArray();
    if (result) PQclear(result);
    throw PgError(sqlState, message);
}

} // namespace

PgResult::PgResult(pg_result *result) : m_result(result) {}

PgResult::~PgResult()
{
    if (m_result) PQclear(m_result);
}

// The source is left with null, so its destructor frees nothing and the result is cleared exactly
// once.
PgResult::PgResult(PgResult &&other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}

int PgResult::rows() const
{
    return PQntuples(m_result);
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

QByteArray PgResult::value(int row, int column) const
{
    // SQL NULL comes out as an empty array, just like an empty text; only isNull() tells them
    // apart.
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

std::string_view PgResult::view(int row, int column) const
{
    return std::string_view(PQgetvalue(m_result, row, column), std::size_t(PQgetlength(m_result, row, column)));
}

qint64 PgResult::affected() const
{
    // libpq gives the count as text, empty for statements that have none, which reads as 0 here.
    return QByteArray(PQcmdTuples(m_result)).toLongLong();
}

PgConnection::PgConnection(const QString &conninfo)
{
    m_conn = PQconnectdb(conninfo.toUtf8().constData());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString message =
            m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("out of memory");
        // The destructor does not run when a constructor throws, so the handle is freed here,
        // after its message was copied.
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError(QByteArray(), message);
    }
}

PgConnection::~PgConnection()
{
    if (m_conn) PQfinish(m_conn);
}

namespace
{
// The parameters as libpq takes them: all text, NULL for none.
struct PgParamArrays {
    explicit PgParamArrays(const PgConnection::Params &params)
    {
        values.reserve(std::size_t(params.size()));
        for (const std::optional<QByteArray> &param : params) {
            // Only pointers are kept: the parameters must outlive these arrays. A present but
            // empty value still has a non-null pointer and so is sent as '' rather than NULL.
            values.push_back(param ? param->constData() : nullptr);
            lengths.push_back(param ? int(param->size()) : 0);
            formats.push_back(0);
        }
    }
    int count() const { return int(values.size()); }
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

// libpq reads a text parameter up to its first NUL: such a value is refused
// whole instead (as PostgreSQL refuses a NUL in text).
void refuseCutParameters(const PgConnection::Params &params)
{
    for (const std::optional<QByteArray> &param : params) {
        if (param && param->contains('\0'))
            throw PgError(QByteArrayLiteral("22021"), QStringLiteral("a value holds a NUL byte"));
    }
}

bool pgSucceeded(PGresult *result)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}
} // namespace

PgResult PgConnection::exec(const char *sql, const Params &params)
{
    refuseCutParameters(params);
    const PgParamArrays arrays(params);
    // With no types given the server infers them from the statement; the final 0 asks for results
    // as text, which PgResult's readers expect.
    PGresult *result = PQexecParams(m_conn, sql, arrays.count(), nullptr, arrays.values.data(), arrays.lengths.data(),
                                    arrays.formats.data(), 0);
    if (!pgSucceeded(result)) throwResultError(result, m_conn);
    ++m_statementsDone;
    return PgResult(result);
}

std::vector<PgResult> PgConnection::execPipelined(const std::vector<Statement> &statements)
{
    // Checked before pipeline mode begins, so a refusal throws with the connection still in its
    // ordinary mode.
    for (const Statement &statement : statements)
        refuseCutParameters(statement.params);
    if (PQenterPipelineMode(m_conn) != 1) throwResultError(nullptr, m_conn);
    bool sent = true;
    for (const Statement &statement : statements) {
        const PgParamArrays arrays(statement.params);
        // libpq copies the values into its send buffer, so the arrays may go at the end of each
        // round. After one failed send the rest are skipped.
        sent = sent && PQsendQueryParams(m_conn, statement.sql, arrays.count(), nullptr, arrays.values.data(),
                                         arrays.lengths.data(), arrays.formats.data(), 0) == 1;
    }
    sent = sent && PQpipelineSync(m_conn) == 1;
    // Every result is read up to the sync, also after a failure, so the
    // connection leaves pipeline mode ready for the next statement.
    std::vector<PgResult> results;
    PGresult *failure = nullptr;
    bool broken = !sent;
    // Say the second of three statements breaks a unique constraint: the first result is stored,
    // the second becomes the failure, and the third comes back as aborted and is cleared. The call
    // then throws, and the stored result is dropped with the vector.
    for (std::size_t i = 0; sent && i < statements.size(); ++i) {
        PGresult *result = PQgetResult(m_conn);
        if (!result) {
            broken = true;
            break;
        }
        if (!failure && pgSucceeded(result)) {
            results.emplace_back(result);
        } else if (!failure && PQresultStatus(result) != PGRES_PIPELINE_ABORTED) {
            failure = result;
        } else {
            PQclear(result);
        }
        // Each statement's results end with a null.
        while (PGresult *rest = PQgetResult(m_conn))
            PQclear(rest);
    }
    // The sync has a result of its own after the last statement's null; it must be consumed before
    // pipeline mode can be left.
    for (PGresult *result = sent ? PQgetResult(m_conn) : nullptr; result; result = PQgetResult(m_conn)) {
        const bool synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (synced) break;
    }
    if (PQexitPipelineMode(m_conn) != 1) broken = true;
    // The server's error goes first, since it carries an SQLSTATE that the connection's general
    // message lacks.
    if (failure) throwResultError(failure, m_conn);
    if (broken) throwResultError(nullptr, m_conn);
    m_statementsDone += results.size();
    return results;
}

void PgConnection::execScript(const char *sql)
{
    // PQexec takes several statements in one string and returns the last result, or that of the
    // one that failed. The whole script counts as one statement.
    PGresult *result = PQexec(m_conn, sql);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throwResultError(result, m_conn);
    PQclear(result);
    ++m_statementsDone;
}

bool PgConnection::isLost() const
{
    return PQstatus(m_conn) != CONNECTION_OK;
}

void PgConnection::reopenIfLost()
{
    // A server that went away left its goodbye and the end of the stream on
    // the socket: reading what is there (without waiting) shows it.
    if (!isLost() && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        // One read may bring only the goodbye; a second then meets the end of the stream.
        for (int reads = 0; reads < 2 && !isLost(); ++reads) {
            if (PQconsumeInput(m_conn) == 0) break;
        }
        // Anything the server said unasked is dropped with it.
        while (PGnotify *notify = PQnotifies(m_conn))
            PQfreemem(notify);
    }
    if (!isLost()) return;
    // The reset opens a new session with the same settings; a LISTEN made on the old one has to be
    // issued again.
    PQreset(m_conn);
    if (isLost()) throw PgError(QByteArrayLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
}

int PgConnection::socket() const
{
    return PQsocket(m_conn);
}

QList<std::pair<QString, QString>> PgConnection::takeNotifications()
{
    QList<std::pair<QString, QString>> out;
    // A failed read gives an empty list, the same as no news; isLost() tells whether the
    // connection went.
    if (PQconsumeInput(m_conn) == 0) return out;
    while (PGnotify *notify = PQnotifies(m_conn)) {
        out.append({QString::fromUtf8(notify->relname), QString::fromUtf8(notify->extra)});
        PQfreemem(notify);
    }
    return out;
}

PgTransaction::PgTransaction(PgConnection &connection) : m_connection(connection)
{
    m_connection.execScript("BEGIN");
}

PgTransaction::~PgTransaction()
{
    if (m_done) return;
    try {
        m_connection.execScript("ROLLBACK");
    } catch (const std::exception &) {
        // The connection is broken; the server rolls back on its own.
    }
}

void PgTransaction::commit()
{
    m_connection.execScript("COMMIT");
    // Set only after COMMIT succeeded; when it throws, the destructor still tries a ROLLBACK.
    m_done = true;
}
