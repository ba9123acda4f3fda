#pragma once

#include "services/openai/ChatCompletionRequest.h"

struct AppSettings;
class ChatStreamChunk;

// Shared by the reply producers of the chat engine.
namespace ReplyStreamHelpers
{

// The generation settings of a chat-completions request, from the chat's settings.
ChatCompletionSettings completionSettingsOf(const AppSettings &settings);
// The error of an error chunk as a failure the send pipeline maps to a user text.
[[noreturn]] void throwChunkError(const ChatStreamChunk &chunk);
// The message text of an error chunk.
QString chunkErrorText(const ChatStreamChunk &chunk);

} // namespace ReplyStreamHelpers
