#pragma once

#include "models/ChatMessage.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

// Chat records in the message form of the OpenAI chat-completions API, which
// OpenAI-compatible servers, the cloud providers and Ollama's converter all read.
namespace ChatCompletionMessages
{

// {"role", "content": text}; with images the content is a list: one
// {"type": "text", "text"} part, then one {"type": "image_url",
// "image_url": {"url"}} part per image, in order.
nlohmann::ordered_json fromMessage(const ChatMessage &message);
nlohmann::ordered_json fromMessages(const QList<ChatMessage> &messages);

} // namespace ChatCompletionMessages
