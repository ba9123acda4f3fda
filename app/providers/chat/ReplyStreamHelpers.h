#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

class ChatStreamChunk;
class ReplySession;
class Timestamp;

// Shared by the reply producers of the chat engine.
namespace ReplyStreamHelpers
{

// The error of an error chunk as a failure the send pipeline maps to a user text.
[[noreturn]] void throwChunkError(const ChatStreamChunk &chunk);
// The message text of an error chunk.
QString chunkErrorText(const ChatStreamChunk &chunk);

// The answer (and, when shown, the reasoning) in the output items of LM
// Studio's "chat.end" event.
struct ChatEndText {
    QString message;
    std::optional<QString> reasoning;
};
ChatEndText chatEndText(const nlohmann::ordered_json &output, bool showReasoning);

// Status, progress and model-loading fields of the typed events that LM
// Studio's chat API sends (the same for its V1 and its stateful stream).
// Returns false for a type it does not handle.
bool applyLmStudioEvent(ReplySession &reply, const QString &type, const ChatStreamChunk &chunk, bool showReasoning,
                        const Timestamp &now);

// The answer with its reasoning in think tags in front, when the reasoning is shown.
QString withReasoningTags(const QString &answer, const std::optional<QString> &reasoning, bool showReasoning);

} // namespace ReplyStreamHelpers
