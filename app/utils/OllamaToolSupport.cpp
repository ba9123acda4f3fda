/*
 * Guesses tool support by looking for known family names inside the trimmed, lower-cased model
 * name. The two rejecting tests run before the accepting list, and a name that matches nothing
 * counts as unsupported.
 */
#include "utils/OllamaToolSupport.h"

#include "utils/ErrorText.h"

bool OllamaToolSupport::heuristic(const std::optional<QString> &modelId)
{
    const QString id = modelId.value_or(QString()).trimmed().toLower();
    if (id.isEmpty()) {
        return false;
    }
    if (id.contains(QLatin1String("gemma")) && !id.contains(QLatin1String("tool"))) {
        return false;
    }
    // Must come before the accepting list: "llava-llama3.1" is refused here although "llama3.1"
    // would accept it.
    if (ErrorText::containsAny(
            id, {"llava", "moondream", "codegemma", "deepseek-coder", "starcoder", "codellama", "wizardcoder"})) {
        return false;
    }
    return ErrorText::containsAny(id, {"qwen2.5", "qwen3", "qwen2", "llama3.1", "llama3.2", "llama3.3", "llama4",
                                       "mistral", "mixtral", "command-r", "firefunction", "hermes", "tool", "ii-search",
                                       "deepseek-r1", "gpt-oss"});
}
