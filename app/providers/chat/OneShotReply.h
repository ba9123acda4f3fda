#pragma once

#include <QString>

#include <optional>

// The text of a one-shot request (a title, a compaction summary): the answer
// and the reasoning apart, and why the server stopped when it said.
struct OneShotReply {
    QString content;
    QString reasoning;
    std::optional<QString> finishReason;
};
