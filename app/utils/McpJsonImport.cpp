/*
 * Turns pasted JSON into a list of server entries, or into one error text and no servers.
 * parseMcpJson checks the outer shape, then reads each entry: plain texts, arguments, headers, and
 * a bearer header derived from known "env" keys. Header placeholders are filled from the entry's
 * own "env" afterwards. Problems found deep inside are thrown and turned into the error text at
 * the end, so one bad entry rejects the whole paste.
 */
#include "utils/McpJsonImport.h"
#include "utils/JsonInput.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

// A key that is absent and one set to null both count as not given.
std::optional<QString> mcpImportText(const json &entry, const char *key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>()); // a wrong type throws: "Invalid JSON: …"
}

// The environment value of an entry, when it is a value and not a reference
// to somewhere else.
std::optional<QString> mcpImportEnvValue(const json &env, const QString &name)
{
    const auto it = env.find(name.toStdString());
    // A number or boolean in "env" counts as no value, just like an absent name.
    if (it == env.end() || !it->is_string()) return std::nullopt;
    const QString value = QString::fromStdString(it->get<std::string>()).trimmed();
    // A value that itself contains "${" would only put another placeholder into the header, so it
    // counts as missing too.
    if (value.isEmpty() || value.contains(QLatin1String("${"))) return std::nullopt;
    return value;
}

// Every "${NAME}" in `text` replaced by NAME's value in `env`; the first name
// without one is reported in `missing`.
QString mcpImportFill(const QString &text, const json &env, std::optional<QString> *missing)
{
    // Captures the name up to the first closing brace. With TOKEN set to "abc", "Bearer ${TOKEN}"
    // becomes "Bearer abc".
    static const QRegularExpression reference(QStringLiteral("\\$\\{([^}]*)\\}"));
    QString out;
    // The output is built from the pieces between matches, so a filled-in value is not searched
    // for references again.
    qsizetype from = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        const std::optional<QString> value = mcpImportEnvValue(env, m.captured(1));
        if (!value) {
            // The caller passes the same `missing` for all headers of an entry, so an earlier name
            // must not be overwritten. The text goes back unchanged, as the import is refused
            // anyway.
            if (!*missing) *missing = m.captured(1);
            return text;
        }
        out += *value;
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

} // namespace

namespace McpJsonImport
{

// Whenever error is set, servers is empty; each way out with an error keeps to this.
McpJsonParseResult parseMcpJson(const QString &text)
{
    McpJsonParseResult result;
    if (text.trimmed().isEmpty()) {
        result.error = QStringLiteral("Please paste your mcp.json content");
        return result;
    }
    try {
        const json document = JsonInput::parse<json>(text.toStdString());
        if (!document.is_object()) throw std::runtime_error("the top level is not an object");
        const auto serversIt = document.find("mcpServers");
        if (serversIt != document.end() && !serversIt->is_null() && !serversIt->is_object()) {
            throw std::runtime_error("\"mcpServers\" is not an object");
        }
        // Valid JSON without servers is no syntax problem, so this returns its own message instead
        // of throwing and getting the "Invalid JSON: " prefix.
        if (serversIt == document.end() || serversIt->is_null() || serversIt->empty()) {
            result.error = QStringLiteral("No mcpServers found in JSON");
            return result;
        }
        for (auto entryIt = serversIt->begin(); entryIt != serversIt->end(); ++entryIt) {
            const json &entry = entryIt.value();
            if (!entry.is_object()) throw std::runtime_error("a server entry is not an object");
            ParsedMcpServer server;
            server.name = QString::fromStdString(entryIt.key());
            server.url = mcpImportText(entry, "url");
            server.command = mcpImportText(entry, "command");
            // Absent or null leaves args unset, while an empty array gives a list that is set but
            // empty.
            if (entry.contains("args") && !entry.at("args").is_null()) {
                QStringList args;
                for (const json &a : entry.at("args"))
                    args.append(QString::fromStdString(a.get<std::string>()));
                server.args = args;
            }
            if (entry.contains("headers") && !entry.at("headers").is_null()) {
                if (!entry.at("headers").is_object()) throw std::runtime_error("\"headers\" is not an object");
                std::map<QString, QString> headers;
                for (auto h = entry.at("headers").begin(); h != entry.at("headers").end(); ++h)
                    headers[QString::fromStdString(h.key())] = QString::fromStdString(h.value().get<std::string>());
                server.headers = headers;
            }
            // Falls back to an empty object, so the lookups below work without further checks and
            // simply find nothing.
            const json env = entry.contains("env") && entry.at("env").is_object() ? entry.at("env") : json::object();
            if (entry.contains("env") && server.url) {
                // The first key present wins, in this order. It writes only a reference, such as
                // "Bearer ${API_KEY}", in place of an Authorization header given by the entry; the
                // fill step below puts in the value, or refuses if it is blank.
                for (const char *key : {"API_KEY", "AUTH_TOKEN", "AUTHORIZATION", "BEARER_TOKEN"}) {
                    if (!env.contains(key)) continue;
                    if (!server.headers) server.headers.emplace();
                    (*server.headers)[QStringLiteral("Authorization")] =
                        QStringLiteral("Bearer ${") + QString::fromLatin1(key) + QLatin1Char('}');
                    break;
                }
            }
            if (server.headers) {
                // A placeholder is filled in from the entry's own "env", or the import is refused.
                std::optional<QString> missing;
                for (auto &[name, value] : *server.headers)
                    value = mcpImportFill(value, env, &missing);
                if (missing) {
                    // Entries read before this one are dropped as well, so a refused paste is
                    // never imported in part.
                    result.servers.clear();
                    result.error = QStringLiteral("The server \"%1\" refers to ${%2}, which has no value in its "
                                                  "\"env\". Paste the value itself, or add the server by hand.")
                                       .arg(server.name, *missing);
                    return result;
                }
            }
            // An entry with only a command has no url and stays local; so does a url with another
            // scheme.
            server.isRemote = server.url && (server.url->startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                                             server.url->startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
            result.servers.append(server);
        }
    } catch (const std::exception &e) {
        // The exception can come from a later entry, when earlier servers are already in the list.
        result.servers.clear();
        result.error = QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what());
    }
    return result;
}

} // namespace McpJsonImport
