/*
 * Turns chat messages into the message array of the OpenAI chat completions format, one object per
 * message in the same order.
 */
#include "services/openai/ChatCompletionMessages.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace ChatCompletionMessages
{

json fromMessage(const ChatMessage &message)
{
    // Without images, content is a plain string. With images it is an array: the text part first,
    // even if empty, then one part per URL.
    if (!message.imageUrls || message.imageUrls->isEmpty()) {
        return json{{"role", message.role.toStdString()}, {"content", message.content.toStdString()}};
    }
    json parts = json::array({json{{"type", "text"}, {"text", message.content.toStdString()}}});
    for (const QString &url : *message.imageUrls) {
        parts.push_back(json{{"type", "image_url"}, {"image_url", json{{"url", url.toStdString()}}}});
    }
    return json{{"role", message.role.toStdString()}, {"content", std::move(parts)}};
}

json fromMessages(const QList<ChatMessage> &messages)
{
    json out = json::array();
    for (const ChatMessage &m : messages) {
        out.push_back(fromMessage(m));
    }
    return out;
}

} // namespace ChatCompletionMessages
