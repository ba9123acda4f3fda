#pragma once

#include "models/ChatStreamChunk.h"
#include "utils/ToolCallAccumulator.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Turns the lines of an OpenAI chat-completions event stream into reply
// chunks: reasoning and content deltas, whole tool calls, usage, and a final
// error chunk for an error object in the stream.
class ChatCompletionsStreamDecoder
{
public:
    // Server-error recognisers of the LM Studio error texts; none by default.
    struct ErrorRules {
        // The user text for a body that says the model does not exist, or none.
        std::function<std::optional<QString>(const QString &body)> modelNotFound;
        // Whether a decoded error payload (JSON text) reports a context overflow.
        std::function<bool(const QString &payload)> isContextOverflow;
    };

    struct Result {
        QList<ChatStreamChunk> chunks;
        bool done = false; // "[DONE]" or a final error chunk: the stream ends here
    };

    ChatCompletionsStreamDecoder() = default;
    explicit ChatCompletionsStreamDecoder(ErrorRules rules);

    Result decodeLine(const QString &line);

private:
    ErrorRules m_rules;
    ToolCallAccumulator m_toolCalls;
};
