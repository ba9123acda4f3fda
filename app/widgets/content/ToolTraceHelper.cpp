/*
 * Turns the tool and MCP messages of a conversation into plain maps and lists that QML can show:
 * badges, web search sources and the content of a detail dialog. A message is first classified by
 * its text prefix and role, and both the badges and the dialog branch on that kind. Messages
 * already represented by the search sources are filtered out before badges are made. Badge indexes
 * refer to the unfiltered list the caller passed in, so they can be used to look the message up
 * again.
 */
#include "ToolTraceHelper.h"

#include "l10n/L10nText.h"
#include "utils/JsonInput.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <nlohmann/json.hpp>

using WebSearchSources::TraceMessage;

namespace
{

bool isTraceResultRole(const QString &role)
{
    return role == u"tool" || role == u"mcp";
}

// Takes the word characters after the prefix, so a call to "read_url({...})" gives "read_url" and
// a hyphen would end the name. The name may be empty; the badge code then falls through to its
// general tool badge.
QString toolCallName(const QString &content)
{
    static const QRegularExpression name(QStringLiteral("Tool call:\\s*(\\w*)"));
    const auto m = name.match(content);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Looks only at the message right after the call. No value means that no result follows, which is
// different from a result with empty content.
std::optional<QString> pairedToolResult(const QList<TraceMessage> &messages, qsizetype call)
{
    if (call + 1 < messages.size() && isTraceResultRole(messages[call + 1].role)) return messages[call + 1].content;
    return std::nullopt;
}

} // namespace

// The order of the tests matters. The call prefixes are tested before the role, so a call stored
// under the "mcp" role is still a call and not a result. Whatever matches nothing ends as a plain
// tool result, whatever its role.
ToolTraceHelper::Kind ToolTraceHelper::kindOf(const TraceMessage &message)
{
    if (message.content.startsWith(u"MCP call:") || message.content.startsWith(u"🔧 MCP call:")) return Kind::McpCall;
    if (message.role == u"mcp" || (message.role == u"tool" && message.content.startsWith(u"✅ MCP result")))
        return Kind::McpResult;
    if (message.content.startsWith(u"Tool call:")) return Kind::ToolCall;
    return Kind::ToolResult;
}

QList<qsizetype> ToolTraceHelper::otherToolMessages(const QList<TraceMessage> &messages)
{
    QList<qsizetype> kept;
    // Without a single usable source there is nothing that stands in for the search messages, so
    // all of them are kept and a search that found nothing still gets its badges.
    if (WebSearchSources::fromMessages(messages).isEmpty()) {
        for (qsizetype i = 0; i < messages.size(); ++i)
            kept.append(i);
        return kept;
    }
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const TraceMessage &m = messages[i];
        const bool searchCall = WebSearchSources::isSearchToolName(WebSearchSources::toolNameFromCall(m));
        // Drops a search call together with the result after it: the extra increment steps over
        // the result. With sources present, the list search call, result, read_url call, result
        // leaves indexes 2 and 3. A search call with no result behind it is kept.
        if (searchCall && i + 1 < messages.size() && isTraceResultRole(messages[i + 1].role)) {
            ++i;
            continue;
        }
        const bool searchResult = WebSearchSources::isSearchToolName(WebSearchSources::toolNameFromResult(m)) ||
                                  (isTraceResultRole(m.role) && WebSearchSources::looksLikeSearchPayload(m.content));
        // A search result standing on its own is dropped only if it parses to at least one source;
        // otherwise its text would be shown nowhere.
        if (!searchCall && searchResult && !WebSearchSources::parse(m.content).isEmpty()) continue;
        kept.append(i);
    }
    return kept;
}

QList<ToolTraceHelper::Badge> ToolTraceHelper::badgesFor(const QList<TraceMessage> &messages)
{
    // The name ends at the first character outside the set, so "MCP call: read_file@files" gives
    // the label "read_file" without the server part.
    static const QRegularExpression mcpTool(QStringLiteral("MCP call:\\s*([A-Za-z0-9_-]+)"));
    static const QRegularExpression mcpResult(QStringLiteral("✅\\s*MCP result \\(([^)]*)\\)"));
    QList<Badge> out;
    for (const qsizetype i : otherToolMessages(messages)) {
        const TraceMessage &m = messages[i];
        Badge b;
        b.index = i;
        switch (kindOf(m)) {
        case Kind::McpCall: {
            const auto match = mcpTool.match(m.content);
            b.label = match.hasMatch() ? match.captured(1) : QStringLiteral("MCP");
            b.icon = QStringLiteral("dns");
            b.tone = QStringLiteral("tertiary");
            break;
        }
        case Kind::McpResult: {
            const auto match = mcpResult.match(m.content);
            // Empty parentheses match the pattern too, so the captured label is tested as well
            // before the general one is used.
            b.label =
                match.hasMatch() && !match.captured(1).isEmpty() ? match.captured(1) : QStringLiteral("MCP Result");
            b.icon = QStringLiteral("storage");
            b.tone = QStringLiteral("tertiary");
            break;
        }
        case Kind::ToolCall: {
            const QString name = toolCallName(m.content);
            if (name == u"save_memory") {
                // This assignment replaces the whole badge, including the index set above, which
                // is why the index is repeated here and in the cases below.
                b = {i, l10nText("memorySaved"), QStringLiteral("psychology"), QStringLiteral("primary")};
            } else if (name == u"web_search") {
                // The result is looked up in the full list, since the index belongs to that list
                // and not to the filtered one. A call whose result has not arrived gets the same
                // badge as one whose result does not name SearXNG.
                const auto result = pairedToolResult(messages, i);
                if (result && result->contains(u"SearXNG"))
                    b = {i, QStringLiteral("SearXNG"), QStringLiteral("travel_explore"), QStringLiteral("text")};
                else
                    b = {i, QStringLiteral("Pro Search"), QStringLiteral("bolt"), QStringLiteral("primary")};
            } else if (name == u"read_url") {
                b = {i, l10nText("readUrl"), QStringLiteral("article"), QStringLiteral("text")};
            } else {
                b = {i, l10nText("toolBadge"), QStringLiteral("build_circle"), QStringLiteral("text")};
            }
            break;
        }
        case Kind::ToolResult:
            b = {i, l10nText("resultBadge"), QStringLiteral("data_object"), QStringLiteral("text")};
            break;
        }
        out.append(b);
    }
    return out;
}

// Gives exactly one message per entry, with empty strings for missing keys, so that positions in
// the result still match the caller's list. Skipping odd entries here would shift the badge
// indexes.
QList<TraceMessage> ToolTraceHelper::fromVariant(const QVariantList &messages)
{
    QList<TraceMessage> out;
    for (const QVariant &v : messages) {
        const QVariantMap map = v.toMap();
        out.append({map.value(QStringLiteral("role")).toString(), map.value(QStringLiteral("content")).toString()});
    }
    return out;
}

QVariantList ToolTraceHelper::badges(const QVariantList &messages) const
{
    QVariantList out;
    for (const Badge &b : badgesFor(fromVariant(messages)))
        out.append(QVariantMap{{QStringLiteral("index"), int(b.index)},
                               {QStringLiteral("label"), b.label},
                               {QStringLiteral("icon"), b.icon},
                               {QStringLiteral("tone"), b.tone}});
    return out;
}

QVariantList ToolTraceHelper::sources(const QVariantList &messages) const
{
    QVariantList out;
    for (const WebSearchSource &s : WebSearchSources::fromMessages(fromVariant(messages)))
        out.append(QVariantMap{{QStringLiteral("title"), s.title},
                               {QStringLiteral("url"), s.url},
                               {QStringLiteral("snippet"), s.snippet},
                               {QStringLiteral("domain"), s.domain},
                               {QStringLiteral("siteName"), s.siteName},
                               {QStringLiteral("faviconUrl"), s.faviconUrl()},
                               {QStringLiteral("fallbackFaviconUrl"), s.googleFaviconUrl()},
                               {QStringLiteral("letter"), s.letter()}});
    return out;
}

// Indents JSON objects and arrays by two spaces and keeps their key order. Anything else,
// including a bare number or a quoted string, comes back unchanged, so callers can pass text that
// may not be JSON.
QString ToolTraceHelper::prettyJson(const QString &text)
{
    const nlohmann::ordered_json parsed = JsonInput::parse(text.toStdString(), false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) return text;
    // Non-ASCII characters stay readable instead of being escaped, and the replace handler keeps
    // invalid UTF-8 from raising an exception.
    return QString::fromStdString(parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

namespace
{

// An empty list tells the dialog code that the text is not a list of search results and has to be
// shown as text.
QVariantList searchCards(const QString &text)
{
    QVariantList cards;
    for (const WebSearchSource &s : WebSearchSources::parse(text))
        cards.append(QVariantMap{{QStringLiteral("title"), s.title},
                                 {QStringLiteral("snippet"), s.snippet},
                                 {QStringLiteral("url"), s.url}});
    return cards;
}

QVariantMap traceChip(const QString &icon, const QString &text, const QString &tone)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("text"), text}, {QStringLiteral("tone"), tone}};
}

} // namespace

// Each kind fills only the parts it needs, but chips, arguments, cards, blocks and code are
// inserted at the end for every kind, so the dialog can read them without checking which are
// there.
QVariantMap ToolTraceHelper::dialogContent(const QVariantMap &message) const
{
    // Arguments may span lines, so the dot matches line breaks too. The greedy group runs to the
    // last closing parenthesis, which keeps parentheses inside the arguments: "Tool call:
    // run(f(x))" gives "run" and "f(x)".
    static const QRegularExpression toolCall(QStringLiteral("^Tool call:\\s*(\\w*)\\((.*)\\)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    // The tool is what stands before the first "@" and the server what follows it; the arguments
    // in parentheses are optional. "MCP call: read@files({})" gives "read", "files" and "{}".
    static const QRegularExpression mcpCall(QStringLiteral("^(?:🔧\\s*)?MCP call:\\s*(\\S+?)@(\\S+?)(?:\\((.*)\\))?$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression mcpResult(QStringLiteral("^✅\\s*MCP result \\(([^)]*)\\):\\s*(.*)$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const TraceMessage m{message.value(QStringLiteral("role")).toString(),
                         message.value(QStringLiteral("content")).toString()};
    QVariantMap out;
    QVariantList chips;
    QVariantList blocks;
    QVariantList cards;
    QString arguments;
    QString code;
    switch (kindOf(m)) {
    case Kind::McpResult: {
        out = {{QStringLiteral("kind"), QStringLiteral("mcpResult")},
               {QStringLiteral("titleKey"), QStringLiteral("mcpResultBadge")},
               {QStringLiteral("icon"), QStringLiteral("storage")},
               {QStringLiteral("accent"), QStringLiteral("tertiary")}};
        const auto match = mcpResult.match(m.content);
        const QString label = match.hasMatch() ? match.captured(1) : QString();
        // A result without the expected heading is shown whole, so no text is lost when the
        // pattern fails.
        const QString payload = match.hasMatch() ? match.captured(2) : m.content;
        if (!label.isEmpty()) chips.append(traceChip(QStringLiteral("check_circle"), label, QStringLiteral("green")));
        const nlohmann::ordered_json parsed = JsonInput::parse(payload.toStdString(), false);
        if (!parsed.is_discarded() && parsed.is_array()) {
            QStringList texts;
            QStringList itemTexts;
            for (const auto &item : parsed) {
                // The type is checked before the string is read, because reading a string from
                // another JSON type throws.
                const bool hasText = item.is_object() && item.contains("text") && item.at("text").is_string();
                const QString text = hasText ? QString::fromStdString(item.at("text").get<std::string>()) : QString();
                if (!text.isEmpty()) texts.append(text);
                // Every array item gets an entry here, as compact JSON if it has no text, while
                // the other list holds only non-empty texts. That one serves the search test, this
                // one the display.
                itemTexts.append(hasText ? text
                                         : QString::fromStdString(item.dump(
                                               -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
            }
            const QString joined = texts.join(QLatin1Char('\n'));
            // Search results may be spread over several text items, so these are joined by line
            // breaks and tested as one. With no text at all the array itself is tested, as it may
            // be the list of results. For items with texts "a" and "b" the test sees both lines;
            // if it finds no cards, two blocks are shown.
            cards = searchCards(joined.isEmpty() ? payload : joined);
            if (cards.isEmpty())
                for (const QString &t : std::as_const(itemTexts))
                    blocks.append(t);
        } else {
            cards = searchCards(payload);
            if (cards.isEmpty()) blocks.append(payload);
        }
        break;
    }
    case Kind::McpCall: {
        out = {{QStringLiteral("kind"), QStringLiteral("mcpCall")},
               {QStringLiteral("titleKey"), QStringLiteral("mcpCallTitle")},
               {QStringLiteral("icon"), QStringLiteral("dns")},
               {QStringLiteral("accent"), QStringLiteral("tertiary")}};
        const auto match = mcpCall.match(m.content);
        // If the pattern fails, the dialog keeps its title and icon but has no chips or arguments.
        if (match.hasMatch()) {
            chips.append(traceChip(QStringLiteral("build"), match.captured(1), QStringLiteral("tertiary")));
            chips.append(traceChip(QStringLiteral("storage"), match.captured(2), QStringLiteral("secondary")));
            arguments = prettyJson(match.captured(3));
        }
        break;
    }
    case Kind::ToolCall: {
        out = {{QStringLiteral("kind"), QStringLiteral("toolCall")},
               {QStringLiteral("titleKey"), QStringLiteral("toolCallTitle")},
               {QStringLiteral("icon"), QStringLiteral("build")},
               {QStringLiteral("accent"), QStringLiteral("primary")}};
        const auto match = toolCall.match(m.content);
        if (match.hasMatch()) {
            if (!match.captured(1).isEmpty())
                chips.append(traceChip(QStringLiteral("build"), match.captured(1), QStringLiteral("primary")));
            arguments = prettyJson(match.captured(2));
        }
        break;
    }
    case Kind::ToolResult:
        out = {{QStringLiteral("kind"), QStringLiteral("toolResult")},
               {QStringLiteral("titleKey"), QStringLiteral("toolResultTitle")},
               {QStringLiteral("icon"), QStringLiteral("data_object")},
               {QStringLiteral("accent"), QStringLiteral("primary")}};
        cards = searchCards(m.content);
        // A plain result is shown either as cards or as code, never both.
        if (cards.isEmpty()) code = prettyJson(m.content);
        break;
    }
    out.insert(QStringLiteral("chips"), chips);
    out.insert(QStringLiteral("arguments"), arguments);
    out.insert(QStringLiteral("cards"), cards);
    out.insert(QStringLiteral("blocks"), blocks);
    out.insert(QStringLiteral("code"), code);
    return out;
}

void ToolTraceHelper::copyText(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void ToolTraceHelper::openAddress(const QString &url) const
{
    // User input parsing completes a bare host name with http, so it passes the test below. An
    // absolute local path becomes a file URL and is not opened, nor is any other scheme.
    const QUrl parsed = QUrl::fromUserInput(url);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isValid() && (scheme == u"http" || scheme == u"https")) QDesktopServices::openUrl(parsed);
}
