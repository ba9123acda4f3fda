#include "ToolTraceHelper.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

using WebSearchSources::TraceMessage;

namespace
{

bool isTraceResultRole(const QString &role)
{
    return role == u"tool" || role == u"mcp";
}

QString toolCallName(const QString &content)
{
    static const QRegularExpression name(QStringLiteral("Tool call:\\s*(\\w*)"));
    const auto m = name.match(content);
    return m.hasMatch() ? m.captured(1) : QString();
}

std::optional<QString> pairedToolResult(const QList<TraceMessage> &messages, qsizetype call)
{
    if (call + 1 < messages.size() && isTraceResultRole(messages[call + 1].role)) return messages[call + 1].content;
    return std::nullopt;
}

} // namespace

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
    if (WebSearchSources::fromMessages(messages).isEmpty()) {
        for (qsizetype i = 0; i < messages.size(); ++i)
            kept.append(i);
        return kept;
    }
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const TraceMessage &m = messages[i];
        const bool searchCall = WebSearchSources::isSearchToolName(WebSearchSources::toolNameFromCall(m));
        if (searchCall && i + 1 < messages.size() && isTraceResultRole(messages[i + 1].role)) {
            ++i;
            continue;
        }
        const bool searchResult = WebSearchSources::isSearchToolName(WebSearchSources::toolNameFromResult(m)) ||
                                  (isTraceResultRole(m.role) && WebSearchSources::looksLikeSearchPayload(m.content));
        if (!searchCall && searchResult && !WebSearchSources::parse(m.content).isEmpty()) continue;
        kept.append(i);
    }
    return kept;
}

QList<ToolTraceHelper::Badge> ToolTraceHelper::badgesFor(const QList<TraceMessage> &messages)
{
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
            b.label =
                match.hasMatch() && !match.captured(1).isEmpty() ? match.captured(1) : QStringLiteral("MCP Result");
            b.icon = QStringLiteral("storage");
            b.tone = QStringLiteral("tertiary");
            break;
        }
        case Kind::ToolCall: {
            const QString name = toolCallName(m.content);
            if (name == u"save_memory") {
                b = {i, QStringLiteral("Memory saved"), QStringLiteral("psychology"), QStringLiteral("primary")};
            } else if (name == u"web_search") {
                const auto result = pairedToolResult(messages, i);
                if (result && result->contains(u"SearXNG"))
                    b = {i, QStringLiteral("SearXNG"), QStringLiteral("travel_explore"), QStringLiteral("text")};
                else
                    b = {i, QStringLiteral("Pro Search"), QStringLiteral("bolt"), QStringLiteral("primary")};
            } else if (name == u"read_url") {
                b = {i, QStringLiteral("Read URL"), QStringLiteral("article"), QStringLiteral("text")};
            } else {
                b = {i, QStringLiteral("Tool"), QStringLiteral("build_circle"), QStringLiteral("text")};
            }
            break;
        }
        case Kind::ToolResult:
            b = {i, QStringLiteral("Result"), QStringLiteral("data_object"), QStringLiteral("text")};
            break;
        }
        out.append(b);
    }
    return out;
}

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

void ToolTraceHelper::openAddress(const QString &url) const
{
    const QUrl parsed = QUrl::fromUserInput(url);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isValid() && (scheme == u"http" || scheme == u"https")) QDesktopServices::openUrl(parsed);
}
