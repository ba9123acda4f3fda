#include "providers/chat/ReplyStreamHelpers.h"

#include "models/AppSettings.h"
#include "models/ChatStreamChunk.h"
#include "services/lmstudio/ReasoningSupportService.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace ReplyStreamHelpers
{

ChatCompletionSettings completionSettingsOf(const AppSettings &s)
{
    ChatCompletionSettings c;
    c.selectedModel = s.selectedModel;
    c.temperature = s.temperature;
    c.maxTokens = s.maxTokens;
    c.topP = s.topP;
    c.repeatPenalty = s.repeatPenalty;
    c.frequencyPenalty = s.frequencyPenalty;
    c.presencePenalty = s.presencePenalty;
    if (s.autoUnloadTtlMinutes) c.autoUnloadTtlMinutes = static_cast<int>(*s.autoUnloadTtlMinutes);
    c.reasoning = s.reasoning;
    c.verbosity = s.verbosity;
    c.useStructuredOutput = s.useStructuredOutput;
    return c;
}

QString chunkErrorText(const ChatStreamChunk &chunk)
{
    const json &values = chunk.values();
    const json &error = values.contains("error") ? values.at("error") : values;
    QString fallback;
    if (error.is_string()) {
        fallback = QString::fromStdString(error.get<std::string>());
    } else if (!error.is_null()) {
        fallback = QString::fromStdString(error.dump());
    }
    QString text = ReasoningSupportService::extractMessage(error).value_or(fallback);
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    return text;
}

void throwChunkError(const ChatStreamChunk &chunk)
{
    throw std::runtime_error(chunkErrorText(chunk).toStdString());
}

} // namespace ReplyStreamHelpers
