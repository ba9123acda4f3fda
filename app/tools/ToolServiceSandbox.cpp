// run_code against the user's own code sandbox: an MCP server over HTTP that
// offers a "run_code" tool. The app calls it itself on every route, so the
// account's ID token never goes to an address the user typed.
#include "tools/McpHttpClient.h"
#include "tools/ToolService.h"

#include "models/McpServerConfig.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <stdexcept>

QCoro::Task<QString> ToolService::_runCodeInSandbox(QString sandboxUrl, QString code, QString language,
                                                    qint64 timeoutSec)
{
    McpHttpClient &client = McpHttpClient::instance();
    McpServerConfig server;
    server.label = QStringLiteral("parvel-sandbox");
    server.url = sandboxUrl;
    McpHttpClient::_McpSession session = co_await client._openSession(server, std::nullopt);
    const nlohmann::ordered_json params{
        {"name", "run_code"},
        {"arguments",
         {{"language", language.toStdString()}, {"code", code.toStdString()}, {"timeout_sec", timeoutSec}}}};
    const nlohmann::ordered_json result = co_await client._rpc(server, &session, QStringLiteral("tools/call"), params);
    QString text = McpHttpClient::_stringifyToolResult(result);
    // A failed run is the sandbox's answer, not output: the model must see it as an error.
    if (result.is_object() && result.value("isError", nlohmann::ordered_json()) == nlohmann::ordered_json(true)) {
        throw std::runtime_error(QString(QStringLiteral("Sandbox error: ") + text).toStdString());
    }
    qInfo().noquote() << QStringLiteral("🧪 Sandbox answered (%1 chars)").arg(text.size());
    if (text.trimmed().isEmpty()) text = QStringLiteral("No output.");
    co_return text;
}
