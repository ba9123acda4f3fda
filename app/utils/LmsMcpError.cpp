/*
 * Recognises MCP failures in error values and turns them into text for the user. An error type,
 * where there is one, is compared first, and phrases in the lower-cased error text are the second
 * way to a match. userMessage goes from rejected plugins through the blocked setting to
 * unreachable servers, picking the first case that fits. streamingStatus works on the finished
 * sentences, so its phrases must stay in step with the wording userMessage produces.
 */
#include "utils/LmsMcpError.h"

#include "utils/ErrorText.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

const QRegularExpression &pluginIdRe()
{
    // The captured id starts with a letter or digit and runs on through dots, dashes and
    // underscores: "mcp/web-tools: failed" gives web-tools.
    static const QRegularExpression re(QStringLiteral("mcp/([A-Za-z0-9][A-Za-z0-9._-]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

// The caller's type wins unless it is blank; then come error_type and type of the object itself,
// and last the type inside its "error" member. A null value passes the search on. The result is
// trimmed and in lower case, so callers compare it with lower-case names.
std::optional<QString> LmsMcpError::_typeOf(const json &error, const std::optional<QString> &errorType)
{
    if (errorType && !errorType->trimmed().isEmpty()) {
        return errorType->trimmed().toLower();
    }
    if (error.is_object()) {
        for (const char *key : {"error_type", "type"}) {
            const json &v = ErrorText::member(error, key);
            if (!v.is_null()) {
                return ErrorText::of(v).trimmed().toLower();
            }
        }
        const json &inner = ErrorText::member(error, "error");
        const json &innerType = ErrorText::member(inner, "type");
        if (!innerType.is_null()) {
            return ErrorText::of(innerType).trimmed().toLower();
        }
    }
    return std::nullopt;
}

bool LmsMcpError::isUnrecognizedPlugin(const json &error, const std::optional<QString> &errorType)
{
    // An absent type simply compares unequal. Neither that nor a different type ends the check:
    // the phrases below can still match.
    if (_typeOf(error, errorType) == QStringLiteral("plugin_connection_error")) {
        return true;
    }
    return ErrorText::containsAny(ErrorText::lower(error),
                                  {"mcp is not recognized by lm studio", "mcps are not recognized by lm studio",
                                   "mcp plugin is not recognized by lm studio", "permission denied to use plugin",
                                   "cannot find plugin handle", "unable to get plugin tools", "plugin identifier"});
}

bool LmsMcpError::isEphemeralConnection(const json &error, const std::optional<QString> &errorType)
{
    // Both kinds can share phrases, so the plugin test goes first and an error never counts as
    // both. A text with "cannot find plugin handle" and "invalid tool" is a plugin error only.
    if (isUnrecognizedPlugin(error, errorType)) {
        return false;
    }
    if (_typeOf(error, errorType) == QStringLiteral("mcp_connection_error")) {
        return true;
    }
    return ErrorText::containsAny(ErrorText::lower(error), {"remote mcp server", "ephemeral_mcp",
                                                            "mcp_connection_error", "allowed_tools", "invalid tool"});
}

bool LmsMcpError::isPerRequestMcpsBlocked(const json &error)
{
    return ErrorText::lower(error).contains(QLatin1String("permission denied to use ephemeral mcp"));
}

bool LmsMcpError::isProToolFailure(const json &error)
{
    const QString t = ErrorText::lower(error);
    // The last three phrases are sentences that userMessage writes, in lower case, so an error
    // already turned into its user text is still recognised.
    return !t.isEmpty() && ErrorText::containsAny(t, {"parvel-search", "parvel-sandbox", "web_search", "run_code",
                                                      "pro search is temporarily unavailable",
                                                      "code sandbox is temporarily unavailable",
                                                      "pro tools (search / sandbox) are temporarily unavailable"});
}

bool LmsMcpError::matches(const json &error)
{
    // Has to come first, since a Pro tool failure can also look like a connection error: "remote
    // MCP server 'parvel-search'" would otherwise match below.
    if (isProToolFailure(error)) {
        return false;
    }
    if (isUnrecognizedPlugin(error) || isEphemeralConnection(error, std::nullopt)) {
        return true;
    }
    const QString t = ErrorText::lower(error);
    if (t.isEmpty()) {
        return false;
    }
    // These phrases also find sentences composed by userMessage, such as "The server rejected
    // MCP/Files" or "Can't reach MCP server".
    return ErrorText::containsAny(t, {"lm studio rejected", "the server rejected an mcp", "the server rejected mcp/",
                                      "can't reach mcp server", "cannot reach mcp server"});
}

// Unlike matches(), this does not leave out Pro tool failures, and it passes the caller's error
// type on to both tests.
bool LmsMcpError::shouldWaitForChatEnd(const json &error, const std::optional<QString> &errorType)
{
    return isUnrecognizedPlugin(error, errorType) || isEphemeralConnection(error, errorType);
}

std::optional<QString> LmsMcpError::remoteServerName(const json &error)
{
    static const QRegularExpression quoted(QStringLiteral("remote mcp server ['\"]([^'\"]+)['\"]"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bare(QStringLiteral("remote mcp server\\s+([A-Za-z0-9._-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString text = ErrorText::of(error);
    // The quoted form is tried first because quotes allow blanks in a name: "remote MCP server 'My
    // Files'" gives My Files. The bare form stops at the first character outside its set.
    for (const QRegularExpression *re : {&quoted, &bare}) {
        const auto m = re->match(text);
        if (m.hasMatch() && !m.captured(1).trimmed().isEmpty()) {
            return m.captured(1).trimmed();
        }
    }
    return std::nullopt;
}

QStringList LmsMcpError::pluginIds(const json &error)
{
    QStringList out;
    auto it = pluginIdRe().globalMatch(ErrorText::of(error));
    while (it.hasNext()) {
        const QString id = it.next().captured(1).trimmed();
        if (id.isEmpty()) {
            continue;
        }
        // Ids are compared without regard to case and the first spelling is kept: mcp/Files
        // followed by mcp/files gives only Files.
        const bool seen = std::any_of(out.begin(), out.end(),
                                      [&](const QString &o) { return o.compare(id, Qt::CaseInsensitive) == 0; });
        if (!seen) {
            out.append(id);
        }
    }
    return out;
}

QString LmsMcpError::displayName(const QString &pluginId)
{
    QString id = pluginId.trimmed();
    if (id.startsWith(QLatin1String("mcp/"), Qt::CaseInsensitive)) {
        id = id.mid(4);
    }
    if (id.isEmpty()) {
        return QStringLiteral("MCP");
    }
    // An id without lower-case letters is returned whole, separators included: WEB-TOOLS stays as
    // it is, while web-tools becomes Web Tools.
    if (id == id.toUpper()) {
        return id;
    }
    static const QRegularExpression separators(QStringLiteral("[-_.]+"));
    QStringList pieces;
    for (const QString &piece : id.split(separators, Qt::SkipEmptyParts)) {
        if (piece.size() >= 2 && piece == piece.toUpper()) {
            pieces.append(piece);
        } else {
            // Only the first letter is changed, so capitals further in survive: myDB-files gives
            // MyDB Files.
            pieces.append(piece.left(1).toUpper() + piece.mid(1));
        }
    }
    return pieces.join(u' ');
}

QString LmsMcpError::unrecognizedUserMessageFor(const json &error, bool serverIsLmStudio)
{
    QStringList names;
    for (const QString &id : pluginIds(error)) {
        names.append(displayName(id));
    }
    // The error text holds no id of the form mcp/name, so the sentence speaks of an MCP in
    // general.
    if (names.isEmpty()) {
        return serverIsLmStudio
                   ? QStringLiteral("LM Studio rejected an MCP. Make sure it is defined in LM Studio as well.")
                   : QStringLiteral("The server rejected an MCP. Make sure it is defined on the server as well.");
    }
    QStringList labels;
    for (const QString &n : names) {
        labels.append(QStringLiteral("MCP/") + n);
    }
    const QString subject = serverIsLmStudio ? QStringLiteral("LM Studio") : QStringLiteral("The server");
    const QString place = serverIsLmStudio ? QStringLiteral("in LM Studio") : QStringLiteral("on the server");
    if (labels.size() == 1) {
        return subject + QStringLiteral(" rejected ") + labels.first() +
               QStringLiteral(". Make sure this MCP is defined ") + place + QStringLiteral(" as well.");
    }
    // Taken out before the join, so that the last label follows "and" instead of a comma: ids a, b
    // and c give "MCP/A, MCP/B and MCP/C", and two ids give no comma at all.
    const QString last = labels.takeLast();
    return subject + QStringLiteral(" rejected ") + labels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
           QStringLiteral(". Make sure these MCPs are defined ") + place + QStringLiteral(" as well.");
}

QString LmsMcpError::userMessage(const json &error, const std::optional<QString> &errorType, bool serverIsLmStudio)
{
    // This test uses the caller's error type, so a plugin_connection_error gets the plugin message
    // even when its text has no known phrase.
    if (isUnrecognizedPlugin(error, errorType)) {
        return unrecognizedUserMessageFor(error, serverIsLmStudio);
    }
    if (isPerRequestMcpsBlocked(error)) {
        return QStringLiteral(
            "LM Studio blocked Pro Search / Code Sandbox. In LM Studio, open Developer \u2192 Server "
            "Settings and turn on \"Allow per-request MCPs\". If you use an API token, allow it to use "
            "MCPs too.");
    }
    const QString text = ErrorText::of(error);
    const std::optional<QString> name = remoteServerName(error);
    // The text searches below are case-sensitive; the lower-cased name also finds a Pro server
    // that the error spells with capitals.
    const QString lowerName = name.value_or(QString()).toLower();
    const bool sandbox = text.contains(QLatin1String("parvel-sandbox")) || text.contains(QLatin1String("run_code")) ||
                         lowerName == QLatin1String("parvel-sandbox");
    const bool search = text.contains(QLatin1String("parvel-search")) || text.contains(QLatin1String("web_search")) ||
                        lowerName == QLatin1String("parvel-search");
    // Must precede the single cases, as either of them would return a message about just one of
    // the two tools.
    if (sandbox && search) {
        return QStringLiteral(
            "Pro tools (Search / Sandbox) are temporarily unavailable. Please try again in a moment.");
    }
    if (sandbox) {
        return QStringLiteral("Code Sandbox is temporarily unavailable. Please try again in a moment.");
    }
    // Also the fallback for an error that names no server. Past this point name holds a value,
    // which the uses of *name below depend on.
    if (search || !name) {
        return QStringLiteral("Pro Search is temporarily unavailable. Please try again in a moment.");
    }
    if (text.toLower().contains(QLatin1String("non-public address"))) {
        return QStringLiteral("LM Studio only connects to MCP server \"") + *name +
               QStringLiteral("\" on your network when it is set up in LM Studio itself. Add it in LM Studio (Program "
                              "\u2192 Integrations \u2192 mcp.json).");
    }
    return QStringLiteral("Can't reach MCP server \"") + *name +
           QStringLiteral("\". Check the server URL in LM Studio (Program \u2192 Integrations).");
}

QString LmsMcpError::streamingStatus(const QString &userText)
{
    // "rejected MCP" fits the sentences with labels from unrecognizedUserMessageFor, "rejected an
    // MCP" the general ones. If that wording changes without these phrases, the status falls
    // through to the last line.
    if (userText.contains(QLatin1String("rejected MCP")) || userText.contains(QLatin1String("rejected an MCP"))) {
        return QStringLiteral("\u26a0\ufe0f MCP rejected...");
    }
    if (userText.contains(QLatin1String("not recognized by LM Studio"))) {
        return QStringLiteral("\u26a0\ufe0f MCP not recognized by LM Studio...");
    }
    // Both sentences for a named server share one status. They are matched at the start of the
    // text, so nothing may be put in front of them.
    if (userText.startsWith(QLatin1String("Can't reach MCP server")) ||
        userText.startsWith(QLatin1String("LM Studio only connects to MCP server"))) {
        return QStringLiteral("\u26a0\ufe0f MCP server unreachable...");
    }
    if (userText.startsWith(QLatin1String("Code Sandbox"))) {
        return QStringLiteral("\u26a0\ufe0f Code Sandbox connection issue...");
    }
    if (userText.startsWith(QLatin1String("Pro tools"))) {
        return QStringLiteral("\u26a0\ufe0f Pro tools connection issue...");
    }
    // Taken for any text not matched above, including the sentence about per-request MCPs, which
    // begins with "LM Studio blocked".
    return QStringLiteral("\u26a0\ufe0f Pro Search connection issue...");
}
