#include "PgConnection.h"

#include <libpq-fe.h>

#include <vector>

namespace
{

[[noreturn]] void throwResultError(PGresult *result, PGconn *conn)
{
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
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

std::string_view PgResult::view(int row, int column) const
{
    return std::string_view(PQgetvalue(m_result, row, column), std::size_t(PQgetlength(m_result, row, column)));
}

qint64 PgResult::affected() const
{
    return QByteArray(PQcmdTuples(m_result)).toLongLong();
}

PgConnection::PgConnection(const QString &conninfo)
{
    m_conn = PQconnectdb(conninfo.toUtf8().constData());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString message =
            m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("out of memory");
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError(QByteArray(), message);
    }
}

PgConnection::~PgConnection()
{
    if (m_conn) PQfinish(m_conn);
}

PgResult PgConnection::exec(const char *sql, const Params &params)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(std::size_t(params.size()));
    for (const std::optional<QByteArray> &param : params) {
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? int(param->size()) : 0);
        formats.push_back(0);
    }
    PGresult *result =
        PQexecParams(m_conn, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throwResultError(result, m_conn);
    return PgResult(result);
}

void PgConnection::execScript(const char *sql)
{
    PGresult *result = PQexec(m_conn, sql);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throwResultError(result, m_conn);
    PQclear(result);
}

int PgConnection::socket() const
{
    return PQsocket(m_conn);
}

QList<std::pair<QString, QString>> PgConnection::takeNotifications()
{
    QList<std::pair<QString, QString>> out;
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
    m_done = true;
}
