#pragma once

#include <QString>

// The longest reply the chat keeps. A server that never stops (or sends one
// endless line) would otherwise fill memory and the database; at this size a
// reply is stopped, kept up to the cap and marked with a sentence that says why.
// Far above what any model writes in one answer.
class ReplySizeCap
{
public:
    ReplySizeCap() = delete;

    static constexpr qsizetype kMaxReplyChars = 2000000;

    static bool exceeded(const QString &replyText) { return replyText.size() > kMaxReplyChars; }
    // The error shown when a reply was stopped at the cap.
    static QString stopMessage();
};
