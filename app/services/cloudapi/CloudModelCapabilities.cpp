/*
 * Decides whether a model handles images, tools or thinking from the JSON a server gives for it
 * and, failing that, from its id. The three detect functions share one order: positive evidence in
 * the entry returns true at once, and otherwise a rule per provider type judges the lower-cased
 * id. Metadata can therefore only add a capability; a flag of false does not stop the name rule
 * from saying yes. capabilitiesFromOmlxStatus stands apart and reads status entries without
 * looking at names. Nothing here keeps state between calls apart from two compiled patterns.
 */
#include "services/cloudapi/CloudModelCapabilities.h"

#include "utils/ErrorText.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace CloudModelCapabilities
{

namespace
{

// Only a JSON true counts; 1, "true" or a missing key give false.
bool isTrue(const json &map, const char *key)
{
    const json &v = ErrorText::member(map, key);
    return v.is_boolean() && v.get<bool>();
}

// The comparison is case-sensitive, so the text must already be lower-cased, as both callers do.
bool startsWithAny(const QString &text, std::initializer_list<const char *> prefixes)
{
    for (const char *p : prefixes) {
        if (text.startsWith(QLatin1String(p))) {
            return true;
        }
    }
    return false;
}

} // namespace

// Compares the whole trimmed word, not a part of it: " VLM " is accepted, "vlm-7b" is not.
bool modelTypeLooksVision(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("vlm") || t == QLatin1String("vision") || t == QLatin1String("multimodal") ||
           t == QLatin1String("vision-language");
}

// Accepts fewer words than the model type check: "multimodal" is no match here.
bool engineTypeLooksVision(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("vlm") || t == QLatin1String("vision");
}

Flags capabilitiesFromOmlxStatus(const json &entry)
{
    Flags f;
    f.vision = modelTypeLooksVision(ErrorText::memberText(entry, "model_type")) ||
               engineTypeLooksVision(ErrorText::memberText(entry, "engine_type"));
    const json &thinking = ErrorText::member(entry, "thinking_default");
    // The default may be a boolean or a word. Any non-empty word other than the three off-words
    // means thinking, so "auto" gives true and "Off" gives false. Other JSON types leave the flag
    // false.
    if (thinking.is_boolean()) {
        f.thinking = thinking.get<bool>();
    } else if (thinking.is_string()) {
        const QString t = ErrorText::of(thinking).toLower();
        f.thinking =
            !t.isEmpty() && t != QLatin1String("false") && t != QLatin1String("off") && t != QLatin1String("disabled");
    }
    f.tools = false;
    return f;
}

bool heuristicSupportsVision(const QString &t)
{
    // Plain substring tests, run before the family rules below, so an id with "vision" in it is
    // accepted whatever its size.
    if (ErrorText::containsAny(t, {"vision", "llava", "pixtral", "moondream", "minicpm-v", "internvl", "qwen2-vl",
                                   "qwen2.5-vl", "qwen3-vl", "qwen3.5", "qwen3_5", "qwen35", "-vl", "vl-", "vlm", ":vl",
                                   "_vl", "vl_"})) {
        return true;
    }
    // In this family the size decides: "llama-3.2-11b" gives true, "llama-3.2-3b" false. The
    // return is final for such ids.
    if (t.contains(QLatin1String("llama-3.2")) || t.contains(QLatin1String("llama3.2"))) {
        return t.contains(QLatin1String("11b")) || t.contains(QLatin1String("90b"));
    }
    // Static, so each pattern is compiled once. The second wants "1b" at the start or after a dash
    // or underscore: "gemma-3-1b-it" is turned down, while "gemma-3-12b" passes because its "1" is
    // followed by "2".
    static const QRegularExpression gemma3(QStringLiteral("gemma[-_]?3"));
    static const QRegularExpression oneB(QStringLiteral("(^|[-_])1b"));
    if (gemma3.match(t).hasMatch()) {
        return !oneB.match(t).hasMatch();
    }
    return false;
}

// Judges by name alone and lower-cases the id itself, as heuristicSupportsVision expects.
bool visionHeuristic(CloudApiType type, const QString &id)
{
    const QString t = id.toLower();
    switch (type) {
    case CloudApiType::openai:
        // The short names are tested as prefixes; as substrings, "o1" would also hit an id such as
        // "demo1".
        return ErrorText::containsAny(t, {"gpt-4o", "gpt-4-vision", "gpt-4-turbo", "gpt-4.1"}) ||
               startsWithAny(t, {"gpt-5", "o1", "o3", "o4"});
    case CloudApiType::mistral:
        return t.contains(QLatin1String("pixtral"));
    case CloudApiType::gemini:
        return t.startsWith(QLatin1String("gemini")) && !t.contains(QLatin1String("embedding")) &&
               !t.contains(QLatin1String("tts"));
    // No guess by name for these types; their vision flag has to come from the server's metadata.
    case CloudApiType::deepSeek:
    case CloudApiType::jan:
    case CloudApiType::openaiCompatible:
        return false;
    case CloudApiType::omlx:
    case CloudApiType::unsloth:
        return heuristicSupportsVision(t);
    case CloudApiType::openRouter:
    case CloudApiType::zAi:
    case CloudApiType::vercelAiGateway:
    case CloudApiType::ollama:
        // This list is separate from the one in heuristicSupportsVision, so a pattern added to one
        // does not reach the other.
        return ErrorText::containsAny(
            t, {"vision",    "llava",    "pixtral",    "moondream",     "minicpm-v",   "internvl",     "gpt-4o",
                "gpt-4.1",   "gpt-5",    "claude-3",   "claude-sonnet", "claude-opus", "claude-haiku", "gemini",
                "llama-3.2", "qwen2-vl", "qwen2.5-vl", "qwen3-vl",      "qwen3.5",     "qwen3_5",      "qwen35",
                "-vl",       "vl-",      "vlm",        ":vl",           "_vl",         "vl_"});
    }
    return false;
}

bool detectVision(CloudApiType type, const QString &id, const json &entry)
{
    // Architecture can state its inputs as a list, or as one text such as "text+image->text",
    // which is searched for the words.
    const json &arch = ErrorText::member(entry, "architecture");
    if (arch.is_object()) {
        const json &modalities = ErrorText::member(arch, "input_modalities");
        if (modalities.is_array()) {
            for (const json &m : modalities) {
                const QString t = ErrorText::of(m).toLower();
                if (t == QLatin1String("image") || t == QLatin1String("vision")) {
                    return true;
                }
            }
        }
        const QString modality = ErrorText::memberText(arch, "modality").toLower();
        if (ErrorText::containsAny(modality, {"image", "vision", "multimodal"})) {
            return true;
        }
    }
    // Capabilities come in two shapes: an object of booleans, {"vision": true}, or a list of
    // words, ["vision"]. Both are read.
    const json &caps = ErrorText::member(entry, "capabilities");
    if (caps.is_object() && (isTrue(caps, "vision") || isTrue(caps, "image_input") || isTrue(caps, "multimodal"))) {
        return true;
    }
    if (caps.is_array()) {
        for (const json &c : caps) {
            const QString t = ErrorText::of(c).toLower();
            if (t == QLatin1String("vision") || t == QLatin1String("multimodal") || t == QLatin1String("image") ||
                t.contains(QLatin1String("vision"))) {
                return true;
            }
        }
    }
    if (modelTypeLooksVision(ErrorText::memberText(entry, "model_type")) ||
        modelTypeLooksVision(ErrorText::memberText(entry, "type")) ||
        engineTypeLooksVision(ErrorText::memberText(entry, "engine_type"))) {
        return true;
    }
    // Names are not trusted for this type. CloudApiService can still add vision afterwards from
    // the server's /props.
    if (type == CloudApiType::openaiCompatible) {
        return false;
    }
    return visionHeuristic(type, id);
}

// Tool support is assumed unless a rule says otherwise. For gemini the id must start with one of
// two prefixes: "gemini-2.5-pro" gives true, "gemini-pro" false.
bool toolsHeuristic(CloudApiType type, const QString &id)
{
    const QString t = id.toLower();
    switch (type) {
    case CloudApiType::openai:
        return !t.contains(QLatin1String("embedding")) && !t.contains(QLatin1String("whisper"));
    case CloudApiType::mistral:
        return !t.contains(QLatin1String("embed"));
    case CloudApiType::gemini:
        return t.startsWith(QLatin1String("gemini-1.5")) || t.startsWith(QLatin1String("gemini-2"));
    default:
        return true;
    }
}

bool detectTools(CloudApiType type, const QString &id, const json &entry)
{
    // A server that lists "tools" among its accepted request parameters settles the question
    // before capabilities or the name are looked at.
    const json &params = ErrorText::member(entry, "supported_parameters");
    if (params.is_array()) {
        for (const json &p : params) {
            if (ErrorText::of(p).toLower() == QLatin1String("tools")) {
                return true;
            }
        }
    }
    const json &caps = ErrorText::member(entry, "capabilities");
    if (caps.is_object() && (isTrue(caps, "function_calling") || isTrue(caps, "tools"))) {
        return true;
    }
    return toolsHeuristic(type, id);
}

bool detectThinking(CloudApiType type, const QString &id, const json &entry)
{
    const json &caps = ErrorText::member(entry, "capabilities");
    if (caps.is_object() &&
        (isTrue(caps, "thinking") || isTrue(caps, "reasoning") || isTrue(caps, "reasoning_effort"))) {
        return true;
    }
    if (caps.is_array()) {
        for (const json &c : caps) {
            // The substring test also takes longer words, such as "thinking_budget".
            const QString t = ErrorText::of(c).toLower();
            if (t == QLatin1String("thinking") || t == QLatin1String("reasoning") ||
                t.contains(QLatin1String("think"))) {
                return true;
            }
        }
    }
    const QString t = id.toLower();
    switch (type) {
    case CloudApiType::openai:
        return startsWithAny(t, {"o1", "o3", "o4", "gpt-5"}) || t.contains(QLatin1String("reason"));
    case CloudApiType::mistral:
    // For these three types only the metadata above can report thinking; the id is not used.
    case CloudApiType::deepSeek:
    case CloudApiType::gemini:
        return false;
    default:
        // Matches anywhere in the id, so "deepseek-r1:7b" counts through "r1" when served by one
        // of the remaining types.
        return ErrorText::containsAny(t, {"r1", "thinking", "reason", "qwq", "glm"});
    }
}

} // namespace CloudModelCapabilities
