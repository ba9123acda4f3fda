/*
 * Turns what is typed or pasted in the MCP settings into configuration values, or into the key of
 * a refusal message. serverFromForm() trims the fields, checks label and address, then has
 * authorizationFromKey() and headersFromText() build the credentials. The needsPlainHttpWarning()
 * overloads end in one test that asks McpHttpClient whether an address may carry credentials.
 * importSelected() works on copies of the stored lists and returns them with its counts, so
 * storing them is left to the caller.
 */
#include "tools/McpSettingsRules.h"

#include "tools/McpHttpClient.h"

#include <QStringList>

#include <algorithm>

namespace McpSettingsRules
{

std::optional<QString> authorizationFromKey(const QString &typed)
{
    const QString key = typed.trimmed();
    if (key.isEmpty()) return std::nullopt;
    // A blank left inside after trimming marks a value that already names its scheme: "abc"
    // becomes "Bearer abc", while "Basic abc" is returned unchanged.
    for (const QChar c : key)
        if (c.isSpace()) return key;
    return QStringLiteral("Bearer ") + key;
}

std::optional<TextMap> headersFromText(const QString &text)
{
    TextMap headers;
    const QStringList lines = text.trimmed().split(u'\n');
    for (const QString &line : lines) {
        // The first colon splits the line, so a value may hold more of them: "X-Origin: host:80"
        // gives "X-Origin" and "host:80". Below 1 covers both no colon (-1) and a line that starts
        // with one (0).
        const qsizetype colon = line.indexOf(u':');
        if (colon < 1) continue;
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (name.isEmpty() || value.isEmpty()) continue;
        headers.insert(name, value);
    }
    if (headers.isEmpty()) return std::nullopt;
    return headers;
}

QString headersToText(const std::optional<TextMap> &headers)
{
    if (!headers) return {};
    QStringList lines;
    for (const auto &[name, value] : *headers)
        lines.append(name + QStringLiteral(": ") + value);
    return lines.join(u'\n');
}

ServerForm serverFromForm(const QString &label, const QString &url, const QString &key, const QString &headersText)
{
    const QString cleanLabel = label.trimmed();
    const QString cleanUrl = url.trimmed();
    if (cleanLabel.isEmpty() || cleanUrl.isEmpty()) return {std::nullopt, QStringLiteral("labelAndUrlRequired")};
    if (!cleanUrl.startsWith(QLatin1String("http://")) && !cleanUrl.startsWith(QLatin1String("https://")))
        return {std::nullopt, QStringLiteral("urlMustStartWithHttp")};
    McpServerConfig server;
    server.label = cleanLabel;
    server.url = cleanUrl;
    server.authorization = authorizationFromKey(key);
    server.headers = headersFromText(headersText);
    return {server, {}};
}

bool needsPlainHttpWarning(const QString &url, const std::optional<QString> &authorization,
                           const std::optional<TextMap> &headers)
{
    // A key of blanks only or an empty map counts as no credentials, and then no address raises
    // the warning.
    const bool credentials = (authorization && !authorization->trimmed().isEmpty()) || (headers && !headers->isEmpty());
    const QString clean = url.trimmed();
    return credentials && clean.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
           !McpHttpClient::mayCarryCredentials(clean);
}

bool needsPlainHttpWarning(const McpServerConfig &server)
{
    return needsPlainHttpWarning(server.url, server.authorization, server.headers);
}

QString plainHttpWarningText()
{
    return QStringLiteral("This server uses plain http on another machine: the API key and headers will not be sent "
                          "to it. Use an https:// address.");
}

bool needsPlainHttpWarning(const ParsedMcpServer &parsed)
{
    if (!parsed.isRemote || !parsed.url || !parsed.hasAuth()) return false;
    TextMap headers;
    for (const auto &[name, value] : *parsed.headers)
        headers.insert(name, value);
    // The imported headers stand for all credentials here, so no separate authorization is passed.
    return needsPlainHttpWarning(*parsed.url, std::nullopt, headers);
}

QString normalizeIntegratedMcpName(const QString &text)
{
    QString name = text.trimmed();
    // Quotes go before the prefix, so a quoted "mcp/fetch" ends as fetch. The size test keeps a
    // lone quote mark from serving as both the opening and the closing one.
    if (name.size() >= 2 &&
        ((name.startsWith(u'"') && name.endsWith(u'"')) || (name.startsWith(u'\'') && name.endsWith(u'\''))))
        name = name.mid(1, name.size() - 2).trimmed();
    if (name.startsWith(QLatin1String("mcp/"), Qt::CaseInsensitive)) name = name.mid(4).trimmed();
    return name;
}

QString integratedNameProblem(const QString &cleaned, const QList<IntegratedMcpConfig> &stored,
                              const std::optional<QString> &editing)
{
    if (cleaned.isEmpty()) return QStringLiteral("nameIsRequired");
    if (cleaned.contains(u'_')) return QStringLiteral("mcpNameInvalidChars");
    for (const IntegratedMcpConfig &entry : stored) {
        // Names are compared with letter case. While editing, the entry under its old name is
        // passed over, so saving it unchanged is accepted.
        if (entry.name == cleaned && (!editing || entry.name != *editing))
            return QStringLiteral("mcpNameAlreadyExists");
    }
    return {};
}

QList<McpExample> exampleServers(const QString &hostBaseUrl)
{
    QString base = hostBaseUrl;
    // Each path below starts with a slash, so trailing ones are dropped to avoid a double slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    return {
        {QStringLiteral("tiktoken"),
         base + QStringLiteral("/openai/tiktoken"),
         QStringLiteral("tiktoken tokenizer documentation"),
         {QStringLiteral("fetch_tiktoken_documentation")}},
        {QStringLiteral("langchain"),
         base + QStringLiteral("/langchain-ai/langchain"),
         QStringLiteral("LangChain framework documentation"),
         {}},
        {QStringLiteral("transformers"),
         base + QStringLiteral("/huggingface/transformers"),
         QStringLiteral("Hugging Face Transformers docs"),
         {}},
    };
}

QString McpImportOutcome::summary() const
{
    QStringList parts;
    // A count of zero leaves its part out: 2 integrated and 0 servers give "Imported 2 integrated
    // MCP(s)".
    if (addedIntegrated > 0) parts.append(QStringLiteral("%1 integrated").arg(addedIntegrated));
    if (addedServers > 0) parts.append(QStringLiteral("%1 ephemeral").arg(addedServers));
    QString text = QStringLiteral("Imported ") + parts.join(QStringLiteral(" + ")) + QStringLiteral(" MCP(s)");
    if (alreadyExisting > 0) text += QStringLiteral(" (%1 already existed)").arg(alreadyExisting);
    return text;
}

McpImportOutcome importSelected(const QList<ParsedMcpServer> &parsed, const QList<McpServerConfig> &servers,
                                const QList<IntegratedMcpConfig> &integrated)
{
    McpImportOutcome out{servers, integrated};
    for (const ParsedMcpServer &entry : parsed) {
        if (!entry.selected || !entry.isRemote || !entry.url) continue;
        // Looks in the growing output list, so repeats within the import are caught too: with A
        // stored and A, B, B selected, one server is added and two count as existing. Only the url
        // decides; another name or other headers do not make an entry new.
        const bool exists = std::any_of(out.servers.begin(), out.servers.end(),
                                        [&](const McpServerConfig &s) { return s.url == *entry.url; });
        if (exists) {
            ++out.alreadyExisting;
            continue;
        }
        McpServerConfig server;
        server.label = entry.name;
        server.url = *entry.url;
        if (entry.headers && !entry.headers->empty()) {
            TextMap headers;
            for (const auto &[name, value] : *entry.headers)
                headers.insert(name, value);
            server.headers = headers;
        }
        out.servers.append(server);
        ++out.addedServers;
    }
    // Second pass for the entries that are not remote, matched by exact name instead of url.
    for (const ParsedMcpServer &entry : parsed) {
        if (!entry.selected || entry.isRemote) continue;
        const bool exists = std::any_of(out.integrated.begin(), out.integrated.end(),
                                        [&](const IntegratedMcpConfig &m) { return m.name == entry.name; });
        if (exists) {
            ++out.alreadyExisting;
            continue;
        }
        out.integrated.append({entry.name, true});
        ++out.addedIntegrated;
    }
    return out;
}

} // namespace McpSettingsRules
