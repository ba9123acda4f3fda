#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

class ChatStreamChunk;

// One event of a participant's reply, whatever back-end produced it, in LM
// Studio's chat-event vocabulary: the turn reads every back-end alike.
struct GroupEvent {
    enum class Type {
        chatStart,
        modelLoadProgress,
        modelLoadEnd,
        reasoningStart,
        reasoningDelta,
        reasoningEnd,
        messageDelta,
        error,
        chatEnd,
        other, // an event the turn does not act on
    };
    Type type = Type::other;
    QString content;                // reasoning.delta, message.delta
    std::optional<double> progress; // model_load.progress
    std::optional<QString> modelInstanceId;
    std::optional<QString> responseId;           // chat.end of LM Studio
    std::optional<nlohmann::ordered_json> stats; // "usage", else "stats" (maps only)
    nlohmann::ordered_json output;               // chat.end "output" list
    nlohmann::ordered_json error;                // the server's error value (map or text)
    bool staleSession = false;                   // a stale previous_response_id
    bool reasoningConfigError = false;

    static GroupEvent make(Type type, QString content = {});
    static GroupEvent errorEvent(const QString &message);

    // LM Studio's typed chunk as an event; none for a chunk without a type.
    static std::optional<GroupEvent> fromStatefulChunk(const ChatStreamChunk &chunk);
    // An OpenAI-style or Ollama chunk: error, reasoning (wins over content) or
    // content; none for anything else.
    static std::optional<GroupEvent> fromOpenAiChunk(const ChatStreamChunk &chunk);

    // The error's text: "message" of a map, else the value as text, else "Unknown error".
    QString errorMessage() const;
    // The text of every "message" entry of the final event's output list.
    QString outputText() const;
};
