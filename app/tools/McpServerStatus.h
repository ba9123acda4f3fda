#pragma once

#include "models/McpServerConfig.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// What is known of whether each of the user's MCP servers answers: set by a
// check when the server is added or edited, and by every chat that lists its
// tools. The Tools page shows it beside the server, so a server that cannot be
// reached is said once where it is configured, not only in a log.
class McpServerStatus : public QObject
{
    Q_OBJECT
public:
    enum class State { unknown, checking, reachable, unreachable };
    struct Entry {
        State state = State::unknown;
        int toolCount = 0;
        QString failure;
    };

    static McpServerStatus &instance();

    Entry entryFor(const McpServerConfig &server) const;
    void setChecking(const McpServerConfig &server);
    void recordReachable(const McpServerConfig &server, int toolCount);
    void recordFailure(const McpServerConfig &server, const QString &failure);
    void clear();

    // Opens a session and lists the tools as a chat does; the outcome is
    // recorded and returned. Never throws.
    QCoro::Task<Entry> check(McpServerConfig server);

Q_SIGNALS:
    void changed();

private:
    McpServerStatus() = default;
    static QString keyOf(const McpServerConfig &server);
    QHash<QString, Entry> m_entries;
};
