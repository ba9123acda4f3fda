#include "ParamPreset.h"

#include "utils/JsonFormatError.h"

#include <nlohmann/json.hpp>

// FIXME: stand-in until the shared records land; replaced by their version on merge.
namespace {
using json = nlohmann::ordered_json;

double real(const json &j, const char *key, double fallback)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        throw JsonFormatError(QString::fromLatin1(key), QStringLiteral("expected a number"));
    return it->get<double>();
}
std::optional<qint64> whole(const json &j, const char *key, std::optional<qint64> fallback)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        throw JsonFormatError(QString::fromLatin1(key), QStringLiteral("expected a number"));
    if (it->is_number_float())
        return static_cast<qint64>(it->get<double>());
    return it->get<qint64>();
}
QString text(const json &j, const char *key, const QString &fallback)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw JsonFormatError(QString::fromLatin1(key), QStringLiteral("expected a string"));
    return QString::fromStdString(it->get<std::string>());
}
bool flag(const json &j, const char *key, bool fallback)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        throw JsonFormatError(QString::fromLatin1(key), QStringLiteral("expected a boolean"));
    return it->get<bool>();
}
json opt(const std::optional<qint64> &v)
{
    return v ? json(*v) : json(nullptr);
}
} // namespace

ParamPreset ParamPreset::fromJson(const json &j)
{
    if (!j.is_object())
        throw JsonFormatError(QString(), QStringLiteral("expected an object"));
    ParamPreset p;
    p.temperature = real(j, "temperature", 0.8);
    p.maxTokens = *whole(j, "maxTokens", 2048);
    p.contextWindow = *whole(j, "contextWindow", 4096);
    p.topP = real(j, "topP", 0.9);
    p.topK = *whole(j, "topK", 40);
    p.minP = real(j, "minP", 0.05);
    p.repeatPenalty = real(j, "repeatPenalty", 1.1);
    p.frequencyPenalty = real(j, "frequencyPenalty", 0.0);
    p.presencePenalty = real(j, "presencePenalty", 0.0);
    p.reasoning = text(j, "reasoning", QStringLiteral("off"));
    p.verbosity = text(j, "verbosity", QStringLiteral("medium"));
    p.contextFitMode = text(j, "contextFitMode", QStringLiteral("off"));
    p.loadContextLength = whole(j, "loadContextLength", std::nullopt);
    p.loadEvalBatchSize = whole(j, "loadEvalBatchSize", std::nullopt);
    p.loadFlashAttention = flag(j, "loadFlashAttention", true);
    p.loadNumExperts = whole(j, "loadNumExperts", std::nullopt);
    p.loadOffloadKvCache = flag(j, "loadOffloadKvCache", true);
    p.resizeImageForPhysicalBatch = flag(j, "resizeImageForPhysicalBatch", true);
    return p;
}

json ParamPreset::toJson() const
{
    json j = json::object();
    j["temperature"] = temperature;
    j["maxTokens"] = maxTokens;
    j["contextWindow"] = contextWindow;
    j["topP"] = topP;
    j["topK"] = topK;
    j["minP"] = minP;
    j["repeatPenalty"] = repeatPenalty;
    j["frequencyPenalty"] = frequencyPenalty;
    j["presencePenalty"] = presencePenalty;
    j["reasoning"] = reasoning.toStdString();
    j["verbosity"] = verbosity.toStdString();
    j["contextFitMode"] = contextFitMode.toStdString();
    j["loadContextLength"] = opt(loadContextLength);
    j["loadEvalBatchSize"] = opt(loadEvalBatchSize);
    j["loadFlashAttention"] = loadFlashAttention;
    j["loadNumExperts"] = opt(loadNumExperts);
    j["loadOffloadKvCache"] = loadOffloadKvCache;
    j["resizeImageForPhysicalBatch"] = resizeImageForPhysicalBatch;
    return j;
}
