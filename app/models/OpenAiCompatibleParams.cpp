/*
 * Works out which optional request fields an OpenAI-style chat API gets, from the model id, the
 * provider and the user's settings. Model families are recognised by the bare id, which is the
 * lowercased part after the last slash, so "openai/gpt-5" and "GPT-5" are treated alike. An empty
 * optional or an empty object means there is nothing to add to the request. The functions keep no
 * state, so they can be called in any order.
 */
#include "models/OpenAiCompatibleParams.h"

#include "utils/ModelNameTraits.h"
#include "utils/ServerReachability.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

bool isOSeries(const QString &bare)
{
    // Needs a bare, lowercased id. One digit must be followed by a dot, a hyphen or the end: "o3"
    // and "o4-mini" match, "o10" and "olmo" do not.
    static const QRegularExpression rx(QStringLiteral(R"(^o[1-9]([\.-]|$))"));
    return rx.match(bare).hasMatch();
}

} // namespace

QString bareOpenAiModelId(const std::optional<QString> &modelId)
{
    const QString id = modelId.value_or(QString()).trimmed().toLower();
    if (id.isEmpty()) {
        return id;
    }
    // " OpenAI/GPT-5-Mini " gives "gpt-5-mini". An id that ends in a slash gives an empty result,
    // which callers have to expect.
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.mid(slash + 1);
}

bool isOpenAiGpt5OrOSeries(const QString &modelId)
{
    const QString bare = bareOpenAiModelId(modelId);
    // Includes the "gpt-5-chat" models; callers that treat those differently test for them
    // separately.
    return !bare.isEmpty() && (bare.startsWith(QLatin1String("gpt-5")) || isOSeries(bare));
}

bool openAiOmitsSamplingParams(const QString &modelId)
{
    const QString bare = bareOpenAiModelId(modelId);
    // Has to precede the "gpt-5" prefix test, which would match the chat models as well. They keep
    // their sampling parameters, as does an empty id.
    if (bare.isEmpty() || bare.startsWith(QLatin1String("gpt-5-chat"))) {
        return false;
    }
    return bare.startsWith(QLatin1String("gpt-5")) || isOSeries(bare);
}

json openAiMaxTokensFields(qint64 maxTokens, const QString &modelId, std::optional<CloudApiType> providerType)
{
    // The openai provider gets the newer key for any model; elsewhere the model name decides, so
    // "openai/o3-mini" through another provider gets it too.
    if (providerType == CloudApiType::openai || isOpenAiGpt5OrOSeries(modelId)) {
        return json{{"max_completion_tokens", maxTokens}};
    }
    return json{{"max_tokens", maxTokens}};
}

std::optional<QString> openAiReasoningEffortApiValue(const QString &modelId, const QString &reasoning,
                                                     std::optional<CloudApiType> providerType)
{
    // Decided by the provider alone, before any look at the model name. "off" sends no value, and
    // whatever is not "off", "low" or "high", "on" included, becomes "medium".
    if (providerType == CloudApiType::deepSeek) {
        if (reasoning == QLatin1String("off")) {
            return std::nullopt;
        }
        if (reasoning == QLatin1String("low") || reasoning == QLatin1String("high")) {
            return reasoning;
        }
        return QStringLiteral("medium");
    }
    if (!isOpenAiGpt5OrOSeries(modelId) || bareOpenAiModelId(modelId).startsWith(QLatin1String("gpt-5-chat"))) {
        return std::nullopt;
    }
    // Here "off" is sent as an explicit "none", whereas returning nothing would leave the effort
    // unstated.
    if (reasoning == QLatin1String("off")) {
        return QStringLiteral("none");
    }
    if (reasoning == QLatin1String("low") || reasoning == QLatin1String("medium") ||
        reasoning == QLatin1String("high")) {
        return reasoning;
    }
    if (reasoning == QLatin1String("on")) {
        return QStringLiteral("medium");
    }
    // An unrecognised setting sends no effort rather than a guess.
    return std::nullopt;
}

std::optional<QString> openAiVerbosityApiValue(const QString &modelId, std::optional<CloudApiType> providerType,
                                               const QString &verbosity)
{
    if (!providerType) {
        return std::nullopt;
    }
    const QString bare = bareOpenAiModelId(modelId);
    bool applies = false;
    if (*providerType == CloudApiType::openRouter || *providerType == CloudApiType::vercelAiGateway) {
        applies = bare.startsWith(QLatin1String("gpt-5"));
    } else if (*providerType == CloudApiType::openai) {
        // On openai an empty model id passes as well, unlike on the two gateways above. O-series
        // models get no verbosity anywhere.
        applies = bare.isEmpty() || bare.startsWith(QLatin1String("gpt-5"));
    }
    if (!applies) {
        return std::nullopt;
    }
    if (verbosity == QLatin1String("low") || verbosity == QLatin1String("medium") ||
        verbosity == QLatin1String("high")) {
        return verbosity;
    }
    return std::nullopt;
}

std::optional<json> openAiResponseFormat(bool structuredOutput, std::optional<CloudApiType> providerType)
{
    if (!structuredOutput) {
        return std::nullopt;
    }
    // A named provider gets the plain JSON mode. Without one, the schema form is used, with a
    // schema that accepts an object with any properties.
    if (providerType) {
        return json{{"type", "json_object"}};
    }
    return json{
        {"type", "json_schema"},
        {"json_schema", {{"name", "json_object"}, {"schema", {{"type", "object"}, {"additionalProperties", true}}}}}};
}

std::optional<json> zAiThinkingFields(std::optional<CloudApiType> providerType, bool reasoningEnabled)
{
    if (providerType != CloudApiType::zAi) {
        return std::nullopt;
    }
    return json{{"thinking", {{"type", reasoningEnabled ? "enabled" : "disabled"}}}};
}

json llamaCppThinkingFields(const QString &modelId, const QString &reasoning, std::optional<CloudApiType> providerType,
                            const std::optional<QString> &baseUrl)
{
    // Anything but these two words counts as enabled, an empty string included.
    const bool enabled = reasoning != QLatin1String("off") && reasoning != QLatin1String("false");
    // Comes before the host and name tests, so neither the URL nor the model id matters for this
    // provider.
    if (providerType == CloudApiType::unsloth) {
        return json{{"enable_thinking", enabled}};
    }
    // An absent provider passes this test and the next, so its base URL is not looked at; only the
    // model name decides.
    if (providerType && *providerType != CloudApiType::openaiCompatible) {
        return json::object();
    }
    // Loopback, LAN and VPN servers are the llama.cpp-style ones that take
    // template arguments; a public API would reject them.
    if (providerType == CloudApiType::openaiCompatible &&
        classifyHost(baseUrl.value_or(QString())) == HostScope::public_) {
        return json::object();
    }
    // Other models get no template argument at all, not even a false one.
    if (!ModelNameTraits::looksLikeReasoningModel(modelId)) {
        return json::object();
    }
    json fields{{"chat_template_kwargs", {{"enable_thinking", enabled}}}};
    // Turning thinking off sends both the false template flag and a zero budget; when it is on, no
    // budget key is added, so no limit is stated.
    if (!enabled) {
        fields["reasoning_budget_tokens"] = 0;
    }
    return fields;
}
