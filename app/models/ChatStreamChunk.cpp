/*
 * Builds the pieces of a reply stream as small JSON objects and reads them back by key. The static
 * makers pass one object each to the constructor, which moves it into a shared const value, so
 * copies of a chunk share one map. The readers go through values(), which also serves a
 * default-made chunk that holds no map.
 */
#include "ChatStreamChunk.h"

#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

ChatStreamChunk::ChatStreamChunk() = default;

ChatStreamChunk::ChatStreamChunk(json values, bool usageIsTokenUsage)
    : m_values(std::make_shared<const json>(std::move(values))), m_usageIsTokenUsage(usageIsTokenUsage)
{
}

ChatStreamChunk ChatStreamChunk::content(const QString &text)
{
    return ChatStreamChunk(json{{"content", text.toStdString()}});
}

ChatStreamChunk ChatStreamChunk::reasoning(const QString &text)
{
    return ChatStreamChunk(json{{"reasoning", text.toStdString()}});
}

ChatStreamChunk ChatStreamChunk::error(const QString &message, const std::optional<QString> &errorType)
{
    json v{{"error", message.toStdString()}};
    // The key is left out rather than set to null, so has("error_type") tells whether a type was
    // given.
    if (errorType) {
        v["error_type"] = errorType->toStdString();
    }
    return ChatStreamChunk(std::move(v));
}

ChatStreamChunk ChatStreamChunk::toolCall(const QString &name, const QString &arguments)
{
    return ChatStreamChunk(json{{"tool_call", name.toStdString()}, {"arguments", arguments.toStdString()}});
}

ChatStreamChunk ChatStreamChunk::finishToolCalls()
{
    return ChatStreamChunk(json{{"finish_reason", "tool_calls"}});
}

ChatStreamChunk ChatStreamChunk::tokenUsage(qint64 promptTokens, qint64 completionTokens, qint64 totalTokens)
{
    return ChatStreamChunk(json{{"usage",
                                 {{"prompt_tokens", promptTokens},
                                  {"completion_tokens", completionTokens},
                                  {"total_tokens", totalTokens}}}},
                           true);
}

const json &ChatStreamChunk::values() const
{
    return m_values ? *m_values : Json::emptyObject();
}

bool ChatStreamChunk::has(const char *key) const
{
    return values().contains(key);
}

QString ChatStreamChunk::text(const char *key) const
{
    const auto &v = values();
    const auto it = v.find(key);
    // A null value reads like a missing key here, though has() still reports it.
    if (it == v.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    // The number 12 gives "12" and true gives "true".
    return QString::fromStdString(it->dump());
}

bool ChatStreamChunk::operator==(const ChatStreamChunk &other) const
{
    // A chunk without a map equals one holding {} when the flags match.
    return m_usageIsTokenUsage == other.m_usageIsTokenUsage && values() == other.values();
}
