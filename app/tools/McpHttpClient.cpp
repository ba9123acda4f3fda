/*
 * Speaks JSON-RPC to MCP servers, with _rpc sending one message and the other coroutines building
 * on it. Listing and calling both begin with _openSession, which does the handshake; collectTools
 * then sends "tools/list" and callTool sends "tools/call". The session is passed by pointer so
 * that _rpc can store an id the server hands out and send it with the next message. Errors travel
 * as exceptions: collectTools catches them per server and records them, while callTool lets a
 * failed call through to its caller. Request ids come from one counter in the client, shared by
 * all servers.
 */
#include "tools/McpHttpClient.h"

#include "tools/McpServerStatus.h"
#include "tools/ToolHttpFetcher.h"
#include "utils/JsonInput.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

constexpr int kMcpTimeoutMs = 30000;

// Strings come without their quotes, null as an empty string, anything else as JSON text: 42 gives
// "42".
QString mcpText(const json &v)
{
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

[[noreturn]] void mcpFail(const QString &message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

// A non-null "error" wins over a "result"; "error": null counts as no error. A missing result
// gives null. The argument must be a JSON object, because value() throws on other types, and _rpc
// checks that first.
json mcpDecideResult(const json &object, const QString &label)
{
    const auto error = object.find("error");
    if (error != object.end() && !error->is_null()) {
        mcpFail(QStringLiteral("MCP error from %1: %2").arg(label, mcpText(*error)));
    }
    return object.value("result", json());
}

} // namespace

McpHttpClient &McpHttpClient::instance()
{
    static McpHttpClient client;
    return client;
}

bool McpHttpClient::mayCarryCredentials(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    // An address without a scheme, or one that does not parse, ends here as well.
    if (scheme != QLatin1String("http")) return false;
    const QString host = parsed.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QList<QPair<QByteArray, QByteArray>> McpHttpClient::_requestHeaders(const McpServerConfig &server,
                                                                    const std::optional<QString> &sessionId)
{
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"},
                                                    {"Accept", "application/json, text/event-stream"}};
    // Credentials never travel in the clear to another machine, and any custom
    // header may be one ("X-API-Key", a cookie, a proxy token): none of them go.
    const bool credentials = mayCarryCredentials(server.url);
    const bool customHeaders = server.headers && !server.headers->isEmpty();
    const bool authorization = server.authorization && !server.authorization->isEmpty();
    if (!credentials && (authorization || customHeaders)) {
        qWarning().noquote() << QStringLiteral("🔌 MCP %1: plain http to another machine — authorization and custom "
                                               "headers not sent")
                                    .arg(server.label);
    }
    if (credentials && authorization) headers.append({"Authorization", server.authorization->toUtf8()});
    if (sessionId) headers.append({"Mcp-Session-Id", sessionId->toUtf8()});
    if (credentials && server.headers) {
        for (const auto &[name, value] : *server.headers) {
            const QByteArray key = name.toUtf8();
            // A custom header replaces an earlier one of the same name, whatever its case, instead
            // of being sent beside it. A custom "authorization" therefore takes the place of the
            // configured one, and the same goes for the content type, the accept list and the
            // session id.
            headers.removeIf([&key](const auto &h) { return h.first.compare(key, Qt::CaseInsensitive) == 0; });
            headers.append({key, value.toUtf8()});
        }
    }
    return headers;
}

// The arguments are taken by value because the coroutine outlives the call expression; `session`
// is a bare pointer and must stay valid until the task ends, as it does in the callers' own
// frames. With a null session no id is sent and none is kept.
QCoro::Task<json> McpHttpClient::_rpc(McpServerConfig server, _McpSession *session, QString method, json params,
                                      bool notification)
{
    std::optional<qint64> id;
    // A notification has no id and expects no answer, so it does not advance the counter.
    if (!notification) id = _nextId++;
    json body{{"jsonrpc", "2.0"}};
    if (id) body["id"] = *id;
    body["method"] = method.toStdString();
    // Requests carry params even when these are empty; a notification leaves empty ones out.
    if (!notification || (params.is_object() && !params.empty())) body["params"] = params;

    ToolHttpFetcher::Options options;
    options.guardAddresses = false; // the user's own server
    options.timeoutMs = kMcpTimeoutMs;
    options.headers = _requestHeaders(server, session ? session->sessionId : std::nullopt);
    const QByteArray verb = QByteArrayLiteral("POST");
    const QUrl target(server.url);
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const ToolHttpFetcher::Result answer = co_await ToolHttpFetcher::send(verb, target, payload, options);
    if (answer.status == 0) mcpFail(QStringLiteral("MCP request to %1 failed: %2").arg(server.label, answer.error));
    const QByteArray sessionId = answer.header("mcp-session-id");
    // Stored before the status is looked at, so an id that comes with an HTTP error is kept too.
    // An answer without the header leaves the known id in place.
    if (session && !sessionId.isEmpty()) session->sessionId = QString::fromUtf8(sessionId);
    // For a notification only status 0, treated above as a failed request, is an error; the HTTP
    // status and body are not looked at.
    if (notification) co_return json();
    const QString text = answer.text();
    if (answer.status < 200 || answer.status > 299) {
        mcpFail(QStringLiteral("MCP HTTP %1 from %2: %3").arg(answer.status).arg(server.label, text));
    }
    // Matched by containment, since the type may carry parameters, as in "text/event-stream;
    // charset=utf-8".
    if (answer.contentType.toLower().contains("text/event-stream")) co_return _parseSseJsonRpc(text, id);
    const json decoded = JsonInput::parse<json>(answer.body.toStdString(), false);
    if (decoded.is_discarded()) {
        mcpFail(QStringLiteral("MCP error from %1: the server did not answer with JSON (%2)")
                    .arg(server.label, answer.contentType.isEmpty() ? QStringLiteral("no content type")
                                                                    : QString::fromLatin1(answer.contentType)));
    }
    if (decoded.is_object()) co_return mcpDecideResult(decoded, server.label);
    if (decoded.is_array()) {
        for (const json &m : decoded) {
            // In a batch only the entry with this request's id counts. The comparison is typed: id
            // 3 matches 3 but not "3". With no match the whole array is returned below.
            if (m.is_object() && id && m.value("id", json()) == json(*id)) co_return mcpDecideResult(m, server.label);
        }
    }
    co_return decoded;
}

// Takes each "data:" line as one whole JSON message and skips other lines, such as "event:" or
// comments. Trimming also removes the carriage return of CRLF line ends. If no message has a
// result, null is returned.
json McpHttpClient::_parseSseJsonRpc(const QString &body, std::optional<qint64> requestId)
{
    json result;
    for (const QString &raw : body.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("data:"))) continue;
        const QString payload = line.mid(5).trimmed();
        if (payload.isEmpty() || payload == QLatin1String("[DONE]")) continue;
        const json message = JsonInput::parse<json>(payload.toStdString(), false);
        if (message.is_discarded() || !message.is_object()) continue;
        const json messageId = message.value("id", json());
        // Only a different id excludes a message. One without an id goes on, so its error is
        // raised as well.
        if (requestId && !messageId.is_null() && messageId != json(*requestId)) continue;
        const json error = message.value("error", json());
        if (!error.is_null()) mcpFail(QStringLiteral("MCP SSE error: ") + mcpText(error));
        // The loop does not stop here: if several messages qualify, the last result wins.
        if (message.contains("result")) result = message.at("result");
    }
    return result;
}

QCoro::Task<McpHttpClient::_McpSession> McpHttpClient::_openSession(McpServerConfig server,
                                                                    std::optional<QString> existingSessionId)
{
    // An id from an earlier session goes out with the handshake, and _rpc replaces it if the
    // server answers with a new one.
    _McpSession session{.sessionId = existingSessionId};
    // A failed handshake is logged, not passed on: the session is returned with whatever id is
    // known by then, and the caller's next request shows whether the server can be used without
    // it.
    try {
        const json params{{"protocolVersion", "2024-11-05"},
                          {"capabilities", {{"tools", json::object()}}},
                          {"clientInfo", {{"name", "parvel"}, {"version", "1.0.0"}}}};
        const json init = co_await _rpc(server, &session, QStringLiteral("initialize"), params);
        if (init.is_object() && !init.value("serverInfo", json()).is_null()) {
            qInfo().noquote() << QStringLiteral("🔌 MCP %1: initialized").arg(server.label);
        }
        // Must follow "initialize": by now the session holds the id that answer may have brought,
        // and this message carries it.
        co_await _rpc(server, &session, QStringLiteral("notifications/initialized"), json::object(), true);
    } catch (const std::exception &e) {
        qInfo().noquote()
            << QStringLiteral("🔌 MCP %1: initialize skipped/failed: %2").arg(server.label, QString::fromUtf8(e.what()));
    }
    co_return session;
}

QCoro::Task<QList<McpHttpClient::_McpListedTool>> McpHttpClient::_toolsList(McpServerConfig server,
                                                                            _McpSession *session)
{
    const json result = co_await _rpc(server, session, QStringLiteral("tools/list"), json::object());
    QList<_McpListedTool> tools;
    // An answer without a tools array counts as an empty list, not as a failure. is_object() comes
    // first because value() throws on other types.
    if (!result.is_object() || !result.value("tools", json()).is_array()) co_return tools;
    for (const json &t : result.at("tools")) {
        if (!t.is_object()) continue;
        const QString name = mcpText(t.value("name", json()));
        if (name.isEmpty()) continue;
        const json schema = t.value("inputSchema", json());
        // A schema that is not an object becomes {}, which collectTools later replaces with a
        // default.
        tools.append({.name = name,
                      .description = mcpText(t.value("description", json())),
                      .inputSchema = schema.is_object() ? schema : json::object()});
    }
    co_return tools;
}

// Each run of other characters becomes one underscore, and only the label is cleaned: "My Server
// (EU)" with "search" gives "mcp_my_server_eu__search", where the closing bracket supplies the
// first of the double underscores.
QString McpHttpClient::prefixedToolName(const QString &label, const QString &name)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString clean = label.toLower();
    clean.replace(other, QStringLiteral("_"));
    return QStringLiteral("mcp_") + clean + QLatin1Char('_') + name;
}

QCoro::Task<McpToolCatalog> McpHttpClient::collectTools(QList<McpServerConfig> servers, QStringList reservedNames)
{
    McpToolCatalog catalog;
    // Grows across servers, so their order decides who keeps a plain name: if servers A and B both
    // list "search", A's stays "search" and B's becomes "mcp_b_search".
    QStringList offered = reservedNames;
    for (const McpServerConfig &server : std::as_const(servers)) {
        // The try block is inside the loop, so a server that fails does not keep the later ones
        // from being listed.
        try {
            _McpSession session = co_await _openSession(server, std::nullopt);
            const QList<_McpListedTool> listed = co_await _toolsList(server, &session);
            for (const _McpListedTool &tool : listed) {
                QString name = tool.name;
                if (offered.contains(name)) name = prefixedToolName(server.label, tool.name);
                // A name that is still taken would shadow another tool: it is offered once only.
                if (offered.contains(name)) {
                    qWarning().noquote() << QStringLiteral("⚠️ MCP %1: tool %2 skipped, its name is taken")
                                                .arg(server.label, tool.name);
                    continue;
                }
                offered.append(name);
                // The ref is filed under the offered name but keeps the server's own one, the only
                // name the server knows in "tools/call". The session id is kept so that callTool
                // can take the session up again.
                catalog.refs.insert(
                    name, McpToolRef{.server = server, .sessionId = session.sessionId, .toolName = tool.name});
                const QString description = tool.description.isEmpty()
                                                ? QStringLiteral("MCP tool \"%1\" from %2").arg(tool.name, server.label)
                                                : tool.description;
                // An empty schema is replaced by that of an object without properties, so that
                // "parameters" still describes an object.
                const json parameters = tool.inputSchema.empty()
                                            ? json{{"type", "object"}, {"properties", json::object()}}
                                            : tool.inputSchema;
                catalog.tools.push_back(json{{"type", "function"},
                                             {"function",
                                              {{"name", name.toStdString()},
                                               {"description", description.toStdString()},
                                               {"parameters", parameters}}}});
            }
            // Counts what the server listed, including tools skipped because their name was taken.
            qInfo().noquote() << QStringLiteral("🔌 MCP %1: listed %2 tool(s)").arg(server.label).arg(listed.size());
            McpServerStatus::instance().recordReachable(server, int(listed.size()));
        } catch (const std::exception &e) {
            const QString failure = QString::fromUtf8(e.what());
            qWarning().noquote()
                << QStringLiteral("⚠️ MCP %1: failed to list tools: %2").arg(server.label, failure);
            catalog.failures.append({server.label, failure});
            McpServerStatus::instance().recordFailure(server, failure);
        }
    }
    co_return catalog;
}

QCoro::Task<QString> McpHttpClient::callTool(json arguments, McpToolRef ref)
{
    // The handshake is repeated for each call, starting from the id saved at listing time. The
    // session lives in this frame, so the pointer given to _rpc stays valid while it is awaited.
    _McpSession session = co_await _openSession(ref.server, ref.sessionId);
    // Arguments that are not an object, null for instance, are sent as {}.
    const json params{{"name", ref.toolName.toStdString()},
                      {"arguments", arguments.is_object() ? arguments : json::object()}};
    const QString method = QStringLiteral("tools/call");
    const json result = co_await _rpc(ref.server, &session, method, params);
    co_return _stringifyToolResult(result);
}

// Turns a tool's result into one text for the model. Text items are joined by line breaks, so
// items "a" and "b" give "a\nb"; a result without usable content is given as its JSON.
QString McpHttpClient::_stringifyToolResult(const json &result)
{
    if (result.is_null()) return QString();
    if (result.is_string()) return QString::fromStdString(result.get<std::string>());
    if (result.is_object()) {
        const json content = result.value("content", json());
        if (content.is_array()) {
            QStringList parts;
            for (const json &item : content) {
                QString part;
                if (item.is_object() && mcpText(item.value("type", json())) == QLatin1String("text")) {
                    part = mcpText(item.value("text", json()));
                } else if (item.is_object()) {
                    // Items of another type, such as images, are kept as their JSON text.
                    part = QString::fromStdString(item.dump());
                } else {
                    part = mcpText(item);
                }
                if (!part.isEmpty()) parts.append(part);
            }
            const QString text = parts.join(QLatin1Char('\n'));
            // Comes before the isError test, so a failing tool that explains itself in text is
            // quoted without the prefix below.
            if (!text.isEmpty()) return text;
        }
        // Only the JSON boolean true counts; a missing flag or the string "true" does not.
        if (result.value("isError", json()) == json(true)) {
            return QStringLiteral("MCP tool error: ") + QString::fromStdString(result.dump());
        }
    }
    return QString::fromStdString(result.dump());
}
