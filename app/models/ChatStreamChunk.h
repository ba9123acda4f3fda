#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

// One item of a reply stream: an ordered map from text keys to JSON values that
// carries one piece of a reply (answer text, reasoning, a tool call, usage, a
// server event) or one failure. Every reply protocol yields these, so a
// consumer reads all streams alike. Immutable and cheap to copy.
class ChatStreamChunk
{
public:
    ChatStreamChunk();
    explicit ChatStreamChunk(nlohmann::ordered_json values, bool usageIsTokenUsage = false);

    static ChatStreamChunk content(const QString &text);
    static ChatStreamChunk reasoning(const QString &text);
    static ChatStreamChunk error(const QString &message, const std::optional<QString> &errorType = std::nullopt);
    static ChatStreamChunk toolCall(const QString &name, const QString &arguments);
    static ChatStreamChunk finishToolCalls();
    // Token counts in the OpenAI form {"prompt_tokens", "completion_tokens", "total_tokens"}.
    static ChatStreamChunk tokenUsage(qint64 promptTokens, qint64 completionTokens, qint64 totalTokens);

    const nlohmann::ordered_json &values() const;
    bool has(const char *key) const;
    // The key's value as text: strings as they are, other values as JSON text, none as null QString.
    QString text(const char *key) const;
    bool isError() const { return has("error"); }
    // True when "usage" holds token counts (OpenAI and Ollama streams) rather
    // than LM Studio's statistics map.
    bool usageIsTokenUsage() const { return m_usageIsTokenUsage; }

    bool operator==(const ChatStreamChunk &other) const;

private:
    std::shared_ptr<const nlohmann::ordered_json> m_values;
    bool m_usageIsTokenUsage = false;
};
