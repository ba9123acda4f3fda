#pragma once

#include "models/ChatStreamChunk.h"

#include <QList>
#include <QString>

#include <optional>

// Turns the lines of LM Studio's stateful chat event stream into typed chunks:
// each event becomes a chunk whose "type" is the event name, with the event's
// payload fields copied under fixed keys. Reading ends after "chat.end".
class StatefulChatStreamDecoder
{
public:
    struct Result {
        QList<ChatStreamChunk> chunks;
        bool done = false; // "chat.end" was read
    };

    // One complete line (without its "\n"); also the unterminated last line.
    Result decodeLine(const QString &line);

private:
    std::optional<QString> m_eventName;
};
