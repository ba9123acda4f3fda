#pragma once

#include "models/ChatStreamChunk.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

// The line decoders of Ollama's streamed replies (one JSON object per line),
// apart from the network so they can be tested and fuzzed on their own.

// "/api/chat": reply text, thinking, tool calls joined across lines, and the
// token counts of the last line.
class OllamaChatStreamDecoder
{
public:
    struct Result {
        QList<ChatStreamChunk> chunks;
        bool end = false; // an error line: the stream ends here
    };
    Result decodeLine(const QString &line);

private:
    // Streamed tool calls joined by their position in the "tool_calls" list, in
    // the order the positions were first seen.
    struct ToolCall {
        int position = 0;
        QString name;
        QString arguments;
    };
    void mergeToolCalls(const nlohmann::ordered_json &calls);
    // The chunks of the collected calls; the table starts over so no call is reported twice.
    QList<ChatStreamChunk> takeToolCalls();
    ToolCall &toolCallAt(int position);

    QList<ToolCall> m_toolCalls;
};

namespace OllamaPullDecoder
{
using Progress = std::function<void(std::optional<double> fraction, const QString &status)>;
// Handles one "/api/pull" progress line; true when it reports "success".
// Throws HttpError with the server's text when the line reports an error.
bool decodeLine(const QString &line, const Progress &onProgress);
} // namespace OllamaPullDecoder
