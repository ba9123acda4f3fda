#include "providers/chat/ReplyStreamHelpers.h"

#include "models/ChatStreamChunk.h"
#include "services/lmstudio/ReasoningSupportService.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace ReplyStreamHelpers
{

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
