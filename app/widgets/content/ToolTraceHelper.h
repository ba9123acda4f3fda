#pragma once

#include "tools/WebSearchSources.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What a reply shows of the tool steps before it: web-search steps as a pile
// of sources, every other step as a badge. Trace messages come from QML as
// maps with "role" and "content".
class ToolTraceHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    enum class Kind { McpCall, McpResult, ToolCall, ToolResult };
    struct Badge {
        qsizetype index = 0; // of the message in the list
        QString label;
        QString icon; // Material icon name
        QString tone; // "tertiary", "primary" or "text"
    };

    static Kind kindOf(const WebSearchSources::TraceMessage &message);
    // The messages that are not part of a web search whose sources were found.
    static QList<qsizetype> otherToolMessages(const QList<WebSearchSources::TraceMessage> &messages);
    static QList<Badge> badgesFor(const QList<WebSearchSources::TraceMessage> &messages);
    static QList<WebSearchSources::TraceMessage> fromVariant(const QVariantList &messages);

    // [{ index, label, icon, tone }]
    Q_INVOKABLE QVariantList badges(const QVariantList &messages) const;
    // [{ title, url, snippet, domain, siteName, faviconUrl, fallbackFaviconUrl, letter }]
    Q_INVOKABLE QVariantList sources(const QVariantList &messages) const;
    // What the tool dialog shows of one trace message ({role, content}):
    // { kind ("mcpCall", "mcpResult", "toolCall", "toolResult"), titleKey,
    //   icon, accent ("primary" or "tertiary"), chips: [{icon, text, tone}],
    //   arguments, cards: [{title, snippet, url}], blocks: [text], code }.
    // Text that is not JSON is shown as written.
    Q_INVOKABLE QVariantMap dialogContent(const QVariantMap &message) const;
    // JSON text re-encoded with two-space indentation; anything else unchanged.
    static QString prettyJson(const QString &text);
    // Puts the raw stored line on the clipboard.
    Q_INVOKABLE void copyText(const QString &text) const;
    // Opens an http(s) page address in the browser; others are ignored.
    Q_INVOKABLE void openAddress(const QString &url) const;
};
