// A chat-completions reply stream (server-sent events) from an
// OpenAI-compatible server, split into network reads, through the line
// splitter and the decoder with LM Studio's error rules.

#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionsStreamDecoder.h"
#include "support/StreamFeed.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    ChatCompletionsStreamDecoder::ErrorRules rules;
    rules.modelNotFound = [](const QString &body) -> std::optional<QString> {
        const std::optional<nlohmann::ordered_json> missing = LMStudioService::modelNotFoundErrorFromHttpBody(body);
        if (!missing) return std::nullopt;
        return QString::fromStdString((*missing)["error"].get<std::string>());
    };
    rules.isContextOverflow = [](const QString &payload) {
        return LMStudioService::isContextOverflowError(nlohmann::ordered_json(payload.toStdString()));
    };
    ChatCompletionsStreamDecoder decoder(std::move(rules));
    for (const QString &line : Fuzz::streamedLines(data, size)) {
        if (decoder.decodeLine(line).done) break;
    }
    return 0;
}
