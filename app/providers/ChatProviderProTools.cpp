// The product's hosted tools handed to LM Studio: the hosted search and the
// code sandbox as ephemeral MCP integrations authorised with the account's ID token.
#include "providers/ChatProvider.h"

#include "services/account/AuthToken.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/PremiumConfig.h"

#include <QDebug>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// Builds the JSON list of hosted MCP servers that LM Studio may call for one request, each entry
// carrying the account's bearer token. A null JSON value comes back when no tool is wanted, the
// connection is refused or there is no token, so an array result has at least one entry. The
// checks that need no token come first, and the token is fetched only once they pass.
QCoro::Task<json> ChatProvider::_proBuildEphemeralIntegrations(bool localToolPath, bool searchActive,
                                                               std::function<void(QString)> onStatus,
                                                               AppSettings settings)
{
    const bool search = searchActive && !localToolPath;
    const QString sandboxUrl = PremiumConfig::resolvedCodeSandboxMcpUrl();
    // Four conditions must hold together; an empty sandbox URL alone turns the sandbox off,
    // whatever the settings say.
    const bool sandbox =
        settings.enableCodeSandbox && !settings.useMcpToolsOnly && !localToolPath && !sandboxUrl.isEmpty();
    if (!search && !sandbox) co_return json();
    // The account's token rides in the request body: never over plain HTTP
    // to another machine, where anyone on the network could read it.
    if (settings.serverUrl.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !LMStudioService::_isLoopbackUrl(settings.serverUrl)) {
        qWarning().noquote() << QStringLiteral(
            "⚠️ Premium MCP: LM Studio is reached over plain HTTP — Pro Search/Sandbox not sent");
        co_return json();
    }
    const std::weak_ptr<int> alive = m_lifeToken;
    const std::optional<QString> token = co_await AuthToken::getAuthToken();
    if (alive.expired()) co_return json();
    // A missing token and an empty one are treated alike, since neither can authorise a call.
    if (!token || token->isEmpty()) {
        qWarning().noquote() << QStringLiteral("⚠️ Premium MCP: no auth token — Pro Search/Sandbox unavailable");
        // The callback is optional, and calling an empty std::function would throw.
        if (onStatus) onStatus(QStringLiteral("⚠️ Pro tools auth failed — search/sandbox disabled"));
        co_return json();
    }
    const std::string bearer = QString(QStringLiteral("Bearer ") + *token).toStdString();
    json out = json::array();
    if (search) {
        const QString url = QStringLiteral("https://") + PremiumConfig::searchMcpHost() + QStringLiteral("/mcp");
        // With nlohmann/json, the double braces around the Authorization pair make an object with
        // one key, while json::array states outright that the tool names form a list.
        out.push_back(json{{"type", "ephemeral_mcp"},
                           {"server_label", "parvel-search"},
                           {"server_url", url.toStdString()},
                           {"headers", {{"Authorization", bearer}}},
                           {"allowed_tools", json::array({"web_search", "read_url"})}});
        qInfo().noquote() << QStringLiteral("🔍 Pro Search MCP: built ephemeral integration → ") + url;
    }
    if (sandbox) {
        // Added after the search entry, so with both tools on the list holds search first and
        // sandbox second.
        out.push_back(json{{"type", "ephemeral_mcp"},
                           {"server_label", "parvel-sandbox"},
                           {"server_url", sandboxUrl.toStdString()},
                           {"headers", {{"Authorization", bearer}}},
                           {"allowed_tools", json::array({"run_code"})}});
        qInfo().noquote() << QStringLiteral("🧪 Code Sandbox MCP: built ephemeral integration → ") + sandboxUrl;
    }
    co_return out;
}
