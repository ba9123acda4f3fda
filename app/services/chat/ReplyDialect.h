#pragma once

#include "models/CloudApiProvider.h"
#include "models/ProviderKind.h"

#include <optional>

// The wire dialects a reply's request is spoken in; openReplyStream opens each.
enum class ReplyDialect {
    // No back-end serves the chat's kind: opening fails with the settings hint.
    unconfigured,
    // Chat completions: a hosted provider, a local OpenAI-style server, or LM
    // Studio's OpenAI endpoint.
    openAiCompatible,
    // Ollama's own /api/chat.
    ollama,
    // LM Studio's chat API with the conversation folded into the input.
    lmStudioV1,
    // LM Studio's stateful chat: only the new input goes up.
    lmStudioStateful,
    // The paired home host: chat completions, through its relay when one is in use.
    homeHost,
    // The model on this machine.
    onDevice,
    // One chat completion without a stream, read as a single chunk.
    completionOnce,
};

namespace ReplyDialects
{
// The dialect of the provider record a chat is routed to: Ollama's own API for
// an Ollama record, chat completions for every other; none without a record.
ReplyDialect forProvider(const std::optional<CloudApiProvider> &provider);
// The dialect a chat's reply speaks for its back-end kind: the model on this
// machine, the provider record's (for the kinds such a record serves), the home
// host, or LM Studio's chat API; unconfigured for every other kind.
ReplyDialect forChat(std::optional<ProviderKind> kind, const std::optional<CloudApiProvider> &provider);
} // namespace ReplyDialects
