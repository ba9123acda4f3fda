#pragma once

#include <QString>

// Diagnostics of search and page-reading results. Only the reduction of
// structured tool output to plain text is built so far.
class ProSearchResultLogger
{
public:
    ProSearchResultLogger() = delete;

    // JSON content lists, maps with "text", "content" or "result", or plain
    // text, reduced to trimmed plain text.
    static QString extractPlainText(const QString &output);
};
