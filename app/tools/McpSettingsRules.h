#pragma once

#include "models/IntegratedMcpConfig.h"
#include "models/McpServerConfig.h"
#include "utils/McpJsonImport.h"

#include <QList>
#include <QString>

#include <optional>

// The rules of the tool settings' MCP dialogs: what the typed fields become,
// which names are refused, and what an mcp.json import adds. Pure functions;
// the page's view model stores their results through the settings owner.
namespace McpSettingsRules
{

// The typed API key as a full Authorization value: empty gives none, a bare
// token gets "Bearer " in front, a text with a blank (a scheme word and the
// token) is kept as typed.
std::optional<QString> authorizationFromKey(const QString &typed);

// "name: value" lines as a header map (later names replace earlier values);
// lines without a name, a colon or a value are skipped; none usable gives none.
std::optional<TextMap> headersFromText(const QString &text);
// The map as "name: value" lines joined by line feeds, in map order.
QString headersToText(const std::optional<TextMap> &headers);

// Why a server form cannot be stored: the catalogue key of the message, or
// none when the server is `server`.
struct ServerForm {
    std::optional<McpServerConfig> server;
    QString errorKey;
};
ServerForm serverFromForm(const QString &label, const QString &url, const QString &key, const QString &headersText);

// A server at a plain-http address on another machine that holds a key or
// headers: the client will not send them, so the user is told to use https.
bool needsPlainHttpWarning(const QString &url, const std::optional<QString> &authorization,
                           const std::optional<TextMap> &headers);
bool needsPlainHttpWarning(const McpServerConfig &server);
// What the server dialog, the server list and the import say then.
QString plainHttpWarningText();
// The same for a server of a pasted mcp.json: its headers (an "env" key among
// them) at a plain-http address on another machine.
bool needsPlainHttpWarning(const ParsedMcpServer &parsed);

// The name of an integrated MCP as typed: trimmed, one pair of enclosing
// quotes removed, then a leading "mcp/" in any letter case.
QString normalizeIntegratedMcpName(const QString &text);
// Empty when `cleaned` may be stored, else the catalogue key of the refusal.
// `editing` is the name of the entry being edited (its own name is no clash).
QString integratedNameProblem(const QString &cleaned, const QList<IntegratedMcpConfig> &stored,
                              const std::optional<QString> &editing);

// One server of the examples dialog.
struct McpExample {
    QString label;
    QString url;
    QString description;
    QStringList tools;
};
QList<McpExample> exampleServers(const QString &hostBaseUrl);

// What importing the selected parsed servers does to the two stored lists.
struct McpImportOutcome {
    QList<McpServerConfig> servers;
    QList<IntegratedMcpConfig> integrated;
    int addedServers = 0;
    int addedIntegrated = 0;
    int alreadyExisting = 0;
    // "Imported 1 integrated + 2 ephemeral MCP(s) (1 already existed)".
    QString summary() const;
};
McpImportOutcome importSelected(const QList<ParsedMcpServer> &parsed, const QList<McpServerConfig> &servers,
                                const QList<IntegratedMcpConfig> &integrated);

} // namespace McpSettingsRules
