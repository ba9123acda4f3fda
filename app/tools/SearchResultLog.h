#pragma once

#include <QString>

// Diagnostics of search and page-reading results: one debug line per result,
// and the reduction of structured tool output to plain text.
class SearchResultLog
{
public:
    SearchResultLog() = delete;

    // JSON content lists, maps with "text", "content" or "result", or plain
    // text, reduced to trimmed plain text.
    static QString extractPlainText(const QString &output);
    // How many results a search's plain text holds (numbered items, "Source:"
    // lines, Markdown links or bare addresses); a page read counts as one.
    static int estimateResultCount(const QString &plain, const QString &toolName);
    // The debug line about one result: its estimated count, length and a preview.
    static QString logLine(const QString &output, const QString &query, const QString &toolName);
    // Writes that line to the debug log.
    static void logToolOutput(const QString &output, const QString &query, const QString &toolName);
};
