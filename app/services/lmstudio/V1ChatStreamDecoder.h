#pragma once

#include "models/ChatStreamChunk.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Turns the lines of LM Studio's typed chat event stream ("/api/v1/chat",
// "event:" and "data:" lines) into reply chunks, and keeps what the end of the
// stream needs to know: the response id and whether the chat started, produced
// output or reported a server error.
class V1ChatStreamDecoder
{
public:
    struct Result {
        QList<ChatStreamChunk> chunks;
        bool done = false; // "[DONE]" or an error that ends the stream
    };

    // One complete line (without its "\n").
    Result decodeLine(const QString &line);
    // The text after the last newline when the body ended. Event-stream lines
    // are read like any line, so a final "chat.end" or usage written without a
    // newline still counts; bare text counts only when it is an error.
    Result decodeLeftover(const QString &text);
    // The chunks due when the body ended without "[DONE]": the
    // "stream closed after chat.start" chunk when the chat started and nothing
    // else came. `contextSize` is the loaded context length (0 when unknown).
    QList<ChatStreamChunk> finish(qint64 contextSize, qsizetype leftoverLength) const;

    bool sawChatStart() const { return m_sawChatStart; }
    bool sawOutput() const { return m_sawOutput; }
    bool sawServerError() const { return m_sawServerError; }
    const std::optional<QString> &responseId() const { return m_responseId; }

    // The reasoning text of an OpenAI-style delta: the first non-empty text of
    // "reasoning_content", "reasoning" or "thinking"; none otherwise.
    static std::optional<QString> _reasoningFromDelta(const nlohmann::ordered_json &delta);

private:
    Result decodeData(const QString &data);
    Result errorFrom(const nlohmann::ordered_json &object, const std::optional<QString> &type);
    QList<ChatStreamChunk> eventChunks(const QString &type, const nlohmann::ordered_json &object);

    std::optional<QString> m_eventName;
    std::optional<QString> m_lastLabel;
    std::optional<QString> m_responseId;
    bool m_sawChatStart = false;
    bool m_sawOutput = false;
    bool m_sawServerError = false;
};
