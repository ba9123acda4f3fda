#pragma once

#include "WebSearchSource.h"

#include <QList>
#include <QString>

#include <optional>

// Turns stored web-search output (the search tool's own format, MCP search
// results as JSON or text, numbered lists, "Source:"/"URL:" lines, Markdown
// links, bare addresses) into the pages a reply drew on. Pure functions.
namespace WebSearchSources
{

// A trace message as far as the parser reads it.
struct TraceMessage {
    QString role;
    QString content;
};

QList<WebSearchSource> parse(const QString &text);
QList<WebSearchSource> fromMessages(const QList<TraceMessage> &messages);
std::optional<WebSearchSource> fromUrl(const QString &url, const std::optional<QString> &title = std::nullopt,
                                       const QString &snippet = QString());
QString displayPayload(const QString &text);
bool looksLikeSearchPayload(const QString &text);
std::optional<QString> toolNameFromCall(const TraceMessage &message);
std::optional<QString> toolNameFromResult(const TraceMessage &message);
bool isSearchToolName(const std::optional<QString> &name);
// The de-duplication key of an address (host without "www." and path).
QString normUrl(const QString &url);

} // namespace WebSearchSources
