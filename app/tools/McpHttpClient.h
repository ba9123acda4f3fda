#pragma once

#include "models/McpServerConfig.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

// Where an offered MCP tool name leads.
struct McpToolRef {
    McpServerConfig server{};
    std::optional<QString> sessionId{};
    QString toolName{}; // as the server listed it
};

// The tools of the user's MCP servers, as offered to a model.
struct McpToolCatalog {
    nlohmann::ordered_json tools = nlohmann::ordered_json::array();
    QHash<QString, McpToolRef> refs;
    // The labels of the servers that could not be listed, with why.
    QList<QPair<QString, QString>> failures;
    bool isNotEmpty() const { return !tools.empty(); }
};

// The app's own MCP client (protocol 2024-11-05 over streamable HTTP): lists
// the tools of the user's servers and calls them for the tool loop. Every
// message is a JSON-RPC request POSTed to the server's URL; the answer is one
// JSON body or a stream of server-sent events.
class McpHttpClient
{
public:
    static McpHttpClient &instance();

    // Never fails: a server that cannot be listed is left out. Names in
    // `reservedNames` (the built-in tools) are never taken by an MCP tool.
    QCoro::Task<McpToolCatalog> collectTools(QList<McpServerConfig> servers, QStringList reservedNames = {});
    // Throws std::runtime_error with the failure text.
    QCoro::Task<QString> callTool(nlohmann::ordered_json arguments, McpToolRef ref);

    struct _McpSession {
        std::optional<QString> sessionId;
    };
    struct _McpListedTool {
        QString name;
        QString description;
        nlohmann::ordered_json inputSchema;
    };
    QCoro::Task<_McpSession> _openSession(McpServerConfig server, std::optional<QString> existingSessionId);
    QCoro::Task<nlohmann::ordered_json> _rpc(McpServerConfig server, _McpSession *session, QString method,
                                             nlohmann::ordered_json params, bool notification = false);
    static nlohmann::ordered_json _parseSseJsonRpc(const QString &body, std::optional<qint64> requestId);
    QCoro::Task<QList<_McpListedTool>> _toolsList(McpServerConfig server, _McpSession *session);
    static QString _stringifyToolResult(const nlohmann::ordered_json &result);
    // "mcp_" + the label cleaned to [a-z0-9_] + "_" + name.
    static QString prefixedToolName(const QString &label, const QString &name);
    // Whether credentials may go to this server: https, or plain http only to loopback.
    static bool mayCarryCredentials(const QString &url);
    // The headers of one request: the user's authorization and custom headers
    // only where credentials may go, the session id always.
    static QList<QPair<QByteArray, QByteArray>> _requestHeaders(const McpServerConfig &server,
                                                                const std::optional<QString> &sessionId);

    qint64 nextId() const { return _nextId; }

private:
    qint64 _nextId = 1;
};
