/*
 * Judges tool results by their wording, turns tool-call arguments and replies into values the loop
 * can use, and rebuilds a message list without its tool exchanges. The functions keep no state
 * between calls, so they can run in any order; apart from the date line, which reads the local
 * clock, a result follows from the arguments. Failure checks compare lower-cased text with fixed
 * English phrases, so rewording a tool's error message changes how its result is judged. JSON from
 * a server or model is checked for its type before it is read in the argument, tool-list and chunk
 * functions, which fall back to an empty or labelled result.
 */
#include "providers/chat/ToolLoopRules.h"

#include "models/AppSettings.h"
#include "utils/JsonInput.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace ToolLoopRules
{

bool hostedSearchExempt(const AppSettings &settings)
{
    // Preferring SearXNG counts only once an address is set: with the preference on and the
    // address missing or empty, the hosted search is still the active one.
    return settings.enableWebSearch && !settings.useMcpToolsOnly &&
           (!settings.preferSearxng || !settings.searxngUrl || settings.searxngUrl->isEmpty());
}

QString codeSandboxUrl(const AppSettings &settings)
{
    // Both switches are tested before the address, so a valid address alone does not turn the
    // sandbox on.
    if (!settings.enableCodeSandbox || settings.useMcpToolsOnly) return {};
    return codeSandboxAddress(settings);
}

QString codeSandboxAddress(const AppSettings &settings)
{
    // Taken as typed: the build's mapping of its own older endpoints to the
    // hosted one must never send the user's code to another machine.
    const QString typed = settings.codeSandboxUrl.trimmed();
    // Strict mode makes QUrl reject malformed text, where its default mode would try to repair it.
    const QUrl url(typed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
    return typed;
}

int maxIterations(const AppSettings &settings)
{
    return settings.unlimitedToolCalls && !hostedSearchExempt(settings) ? 1000 : 10;
}

namespace
{

QString toolResultHead(const QString &result)
{
    // Despite the name, the whole result is returned, less its leading white space and in lower
    // case. The contains() tests of isSoftToolFailure therefore search all of it, not just the
    // first line.
    int i = 0;
    while (i < result.size() && result.at(i).isSpace())
        ++i;
    return result.mid(i).toLower();
}

bool toolResultStartsWithAny(const QString &text, std::initializer_list<const char *> prefixes)
{
    // The prefixes have to be written in lower case, because the text they are compared with has
    // been lower-cased and the comparison is case-sensitive.
    for (const char *p : prefixes)
        if (text.startsWith(QLatin1String(p))) return true;
    return false;
}

} // namespace

bool isHardToolFailure(const QString &name, const QString &result)
{
    // A page that cannot be read does not count as a hard failure, whatever its text says;
    // isSoftToolFailure judges it instead.
    if (name == QLatin1String("read_url")) return false;
    const QString head = toolResultHead(result);
    if (name == QLatin1String("web_search")) {
        return toolResultStartsWithAny(head, {"searxng search failed", "no search provider",
                                              "search temporarily unavailable", "error:", "tool execution failed"});
    }
    return toolResultStartsWithAny(head, {"error:", "tool execution failed", "could not complete"});
}

bool isSoftToolFailure(const QString &name, const QString &result)
{
    if (name != QLatin1String("read_url")) return false;
    const QString head = toolResultHead(result);
    // The first two phrases must open the result, while the other three count anywhere in it.
    return toolResultStartsWithAny(head, {"error", "could not"}) || head.contains(QLatin1String("header overflow")) ||
           head.contains(QLatin1String("blocked")) || head.contains(QLatin1String("failed"));
}

QString summarizeToolFailure(const QString &name, const QString &result)
{
    // The model's own mistake: nothing was run, so no service is to blame.
    if (toolResultStartsWithAny(toolResultHead(result), {"error: invalid arguments for",
                                                         "error: missing required argument", "error: empty query"})) {
        return QStringLiteral("The model called %1 with malformed arguments, so it did not run. Try again or use a "
                              "different model.")
            .arg(name);
    }
    const QString lower = result.toLower();
    // The second test also catches other tools whose result mentions SearXNG, so they get the
    // search advice too. This has to come before the general case at the end, which would show the
    // raw first line.
    if (name == QLatin1String("web_search") || lower.contains(QLatin1String("searxng"))) {
        if (lower.contains(QLatin1String("connection refused")) || lower.contains(QLatin1String("socketexception"))) {
            return QStringLiteral("SearXNG is unreachable (connection refused). Start SearXNG or turn off “Prefer "
                                  "SearXNG” to use Pro Search.");
        }
        return QStringLiteral(
            "Web search failed. Check SearXNG in Settings → Tools → Web Search, or turn off “Prefer SearXNG”.");
    }
    if (name == QLatin1String("read_url")) {
        return QStringLiteral("Failed to read the URL. The page may be unreachable or blocked.");
    }
    QString first = result.section(QLatin1Char('\n'), 0, 0).trimmed();
    // A line of 160 characters stays whole; one of 200 becomes its first 157 characters plus the
    // single ellipsis character, 158 in all.
    if (first.size() > 160) first = first.left(157) + QStringLiteral("…");
    return first;
}

bool isToolsUnsupportedError(const QString &error)
{
    const QString lower = error.toLower();
    // A phrase may stand anywhere in the error, so text that a server puts around it does not
    // matter.
    for (const char *needle : {"does not support tools", "doesn't support tools", "does not support function",
                               "tool calling is not supported", "tool use is not supported", "tools are not supported",
                               "model does not support tool", "tools not supported"}) {
        if (lower.contains(QLatin1String(needle))) return true;
    }
    return false;
}

ParsedArguments parseToolArguments(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("{}")) return {.objectText = QStringLiteral("{}")};
    const json parsed = JsonInput::parse<json>(trimmed.toStdString(), false);
    if (parsed.is_discarded()) {
        // Both error cases still carry "{}", so objectText holds a valid JSON object even for a
        // caller that does not look at the error.
        return {.objectText = QStringLiteral("{}"), .error = QStringLiteral("the arguments are not valid JSON")};
    }
    if (!parsed.is_object()) {
        return {.objectText = QStringLiteral("{}"), .error = QStringLiteral("the arguments are not a JSON object")};
    }
    // The text is written anew from the parsed value: { "q" : 1 } becomes {"q":1}, with the keys
    // in their original order because the type is ordered_json.
    return {.objectText = QString::fromStdString(parsed.dump())};
}

std::optional<TextToolCall> parseTextToolCall(const QString &text)
{
    // The argument part is greedy and may span lines, so it runs to the last closing parenthesis
    // in the text. For "Tool call: f({"a":"(x)"})" the name is f and the arguments are
    // {"a":"(x)"}. A name with a hyphen does not match, since \w covers letters, digits and the
    // underscore.
    static const QRegularExpression pattern(QStringLiteral("Tool call:\\s*(\\w+)\\((.*)\\)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return TextToolCall{.name = m.captured(1), .arguments = m.captured(2).trimmed()};
}

QString stripSpecialTokens(const QString &text)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("<\\|?/?assistant\\|?>")),
        QRegularExpression(QStringLiteral("<\\|im_(start|end)\\|?>")),
        QRegularExpression(QStringLiteral("<\\|eot_id\\|>")),
        QRegularExpression(QStringLiteral("<\\|end\\|>")),
    };
    QString out = text;
    for (const QRegularExpression &p : patterns)
        out.remove(p);
    return out.trimmed();
}

QStringList toolNames(const json &tools)
{
    QStringList names;
    if (!tools.is_array()) return names;
    for (const json &t : tools) {
        if (!t.is_object()) continue;
        // An entry must look like {"function": {"name": "x"}} to count. Others are skipped, so the
        // result can be shorter than the tool list.
        const auto fn = t.find("function");
        if (fn == t.end() || !fn->is_object()) continue;
        const auto name = fn->find("name");
        if (name != fn->end() && name->is_string()) names.append(QString::fromStdString(name->get<std::string>()));
    }
    return names;
}

json plainContextRewrite(const json &messages)
{
    // This text also serves as a marker: the search for the user's question below uses it to
    // recognise the message added here.
    static const std::string resultsPrefix = "Here are the web search results:";
    json out = json::array();
    QStringList kept;
    for (const json &m : messages) {
        // Every message has to be a JSON object, because value() throws on other types.
        const std::string role = m.value("role", std::string());
        if (role == "tool") {
            const auto content = m.find("content");
            if (content != m.end() && content->is_string() && !content->get<std::string>().empty()) {
                kept.append(QString::fromStdString(content->get<std::string>()));
            }
            continue;
        }
        // The call is dropped together with any text in the same message, since its results are
        // dropped as tool messages too. An assistant message without calls is kept.
        if (role == "assistant" && m.contains("tool_calls")) continue;
        out.push_back(m);
    }
    if (!kept.isEmpty()) {
        out.push_back(json{{"role", "user"},
                           {"content", resultsPrefix + "\n\n" + kept.join(QStringLiteral("\n\n")).toStdString()}});
    }
    // Walks back to the newest user message with text and asks it again after the results. The
    // messages [user "q", assistant call, tool "r"] become [user "q", user with the results
    // heading and "r", user "Based on the search results above, please answer my question: q"].
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        if (it->value("role", std::string()) != "user") continue;
        const auto content = it->find("content");
        if (content == it->end() || !content->is_string()) continue;
        const std::string text = content->get<std::string>();
        if (text.rfind(resultsPrefix, 0) == 0) continue;
        const std::string question = "Based on the search results above, please answer my question: " + text;
        // Appending can move the array's storage and leave the iterator dangling, so the loop must
        // end right after it.
        out.push_back(json{{"role", "user"}, {"content", question}});
        break;
    }
    return out;
}

QString dateLine()
{
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime local = QDateTime::currentDateTime();
    return QStringLiteral("Current date: %1, Time: %2 (%3)")
        .arg(local.date().toString(QStringLiteral("yyyy-MM-dd")), local.time().toString(QStringLiteral("HH:mm")),
             local.timeZoneAbbreviation());
}

QString chunkKind(const json &values)
{
    if (!values.is_object()) return QStringLiteral("unknown");
    const auto type = values.find("type");
    if (type != values.end() && type->is_string()) return QString::fromStdString(type->get<std::string>());
    if (values.contains("error")) {
        const auto kind = values.find("error_type");
        return QStringLiteral("error:") + (kind != values.end() && kind->is_string()
                                               ? QString::fromStdString(kind->get<std::string>())
                                               : QStringLiteral("unknown"));
    }
    // Keys keep the order in which they arrived: {"id":1,"choices":[]} gives "id+choices", and an
    // empty object gives an empty label.
    QStringList keys;
    for (auto it = values.begin(); it != values.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys.join(QLatin1Char('+'));
}

} // namespace ToolLoopRules
