#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QProcess;

// The real MCP "everything" server (npm @modelcontextprotocol/server-everything,
// installed by scripts/test-peers.sh) on its streamable-HTTP transport, bound
// to 127.0.0.1 on a free port and stopped when the peer goes away.
class McpEverythingPeer
{
public:
    McpEverythingPeer();
    ~McpEverythingPeer();
    McpEverythingPeer(const McpEverythingPeer &) = delete;
    McpEverythingPeer &operator=(const McpEverythingPeer &) = delete;

    // From PARVEL_MCP_EVERYTHING, else "mcp-everything.path" in the peers' cache.
    static QString entryScript();
    static bool isAvailable();
    static QString unavailableReason();

    bool start(int timeoutMs = 60000);
    void stop();
    QUrl url() const; // http://127.0.0.1:PORT/mcp
    const QString &errorText() const { return m_error; }

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    int m_port = 0;
    QString m_error;
};
