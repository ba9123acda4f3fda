#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// One server entry of a pasted "mcp.json" (LM Studio's configuration form).
struct ParsedMcpServer {
    QString name;
    std::optional<QString> url;
    std::optional<QString> command;
    std::optional<QStringList> args;
    std::optional<std::map<QString, QString>> headers;
    bool isRemote = false; // an http(s) URL, in any letter case
    bool selected = true;
    bool hasAuth() const { return headers && !headers->empty(); }
};

// The servers of the pasted text, or why it could not be read.
struct McpJsonParseResult {
    QList<ParsedMcpServer> servers;
    std::optional<QString> error;
};

// Reads pasted "mcp.json" text for the import of the tool settings; never
// throws. A credential that the entry keeps in "env" is filled into the
// Authorization header from its value there; a "${NAME}" reference that
// cannot be filled in refuses the import with a clear error, so no request
// ever carries the placeholder text as a credential.
namespace McpJsonImport
{
McpJsonParseResult parseMcpJson(const QString &text);
} // namespace McpJsonImport
