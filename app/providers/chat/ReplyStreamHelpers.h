#pragma once

#include <QString>

class ChatStreamChunk;

// Shared by the reply producers of the chat engine.
namespace ReplyStreamHelpers
{

// The error of an error chunk as a failure the send pipeline maps to a user text.
[[noreturn]] void throwChunkError(const ChatStreamChunk &chunk);
// The message text of an error chunk.
QString chunkErrorText(const ChatStreamChunk &chunk);

} // namespace ReplyStreamHelpers
