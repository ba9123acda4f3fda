/*
 * Keeps the last known state of MCP servers in one hash shared through instance(), and emits
 * changed() after each write so that a view can read entryFor() again. check() marks the server as
 * checking, tries it, and replaces that entry with the outcome.
 */
#include "tools/McpServerStatus.h"

#include "tools/McpHttpClient.h"

#include <exception>

McpServerStatus &McpServerStatus::instance()
{
    static McpServerStatus *status = new McpServerStatus;
    return *status;
}

QString McpServerStatus::keyOf(const McpServerConfig &server)
{
    // A changed label or url gives another key, so an edited server starts as unknown.
    return server.label + QLatin1Char('\n') + server.url;
}

McpServerStatus::Entry McpServerStatus::entryFor(const McpServerConfig &server) const
{
    return m_entries.value(keyOf(server));
}

void McpServerStatus::setChecking(const McpServerConfig &server)
{
    // Only the state changes here: the last tool count and failure stay until an outcome replaces
    // the whole entry.
    Entry &entry = m_entries[keyOf(server)];
    entry.state = State::checking;
    Q_EMIT changed();
}

void McpServerStatus::recordReachable(const McpServerConfig &server, int toolCount)
{
    m_entries.insert(keyOf(server), Entry{.state = State::reachable, .toolCount = toolCount});
    Q_EMIT changed();
}

void McpServerStatus::recordFailure(const McpServerConfig &server, const QString &failure)
{
    m_entries.insert(keyOf(server), Entry{.state = State::unreachable, .failure = failure});
    Q_EMIT changed();
}

void McpServerStatus::clear()
{
    m_entries.clear();
    Q_EMIT changed();
}

QCoro::Task<McpServerStatus::Entry> McpServerStatus::check(McpServerConfig server)
{
    setChecking(server);
    McpHttpClient &client = McpHttpClient::instance();
    QString failure;
    // Stays at -1 unless the listing succeeds, so a server that lists 0 tools still counts as
    // reachable.
    int count = -1;
    try {
        McpHttpClient::_McpSession session = co_await client._openSession(server, std::nullopt);
        const QList<McpHttpClient::_McpListedTool> tools = co_await client._toolsList(server, &session);
        count = int(tools.size());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (count >= 0)
        recordReachable(server, count);
    else
        recordFailure(server, failure);
    co_return entryFor(server);
}
