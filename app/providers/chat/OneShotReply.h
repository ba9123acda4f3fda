#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a one-shot request (a title, a compaction summary): the answer
// and the reasoning apart, and why the server stopped when it said.
struct OneShotReply {
    QString content;
    QString reasoning;
    std::optional<QString> finishReason;
    // LM Studio's own stream: the "output" of its chat.end event as JSON text
    // (empty when the stream had none).
    QByteArray chatEndOutput;
};
