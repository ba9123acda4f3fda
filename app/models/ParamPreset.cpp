/*
 * Copies, serialises, restores and hashes one complete parameter set. toJson and fromJson use the
 * same key names, so what one writes the other reads back. Equality is defaulted and picks up a
 * new field by itself, but copyWith, both JSON directions and the hash list the fields by hand and
 * must each be extended with it.
 */
#include "ParamPreset.h"

#include "utils/JsonSupport.h"

#include <QHashFunctions>

ParamPreset ParamPreset::copyWith(const Changes &c) const
{
    // Starting from a full copy lets loadContextLength, which Changes cannot name, survive when no
    // context window is given.
    ParamPreset copy = *this;
    copy.temperature = c.temperature.value_or(temperature);
    copy.maxTokens = c.maxTokens.value_or(maxTokens);
    // The test is for presence, not for a different value. With contextWindow 4096 and
    // loadContextLength 8192, a change to 16384 sets both to 16384, and passing 4096 again still
    // pulls loadContextLength down to 4096.
    if (c.contextWindow) {
        copy.contextWindow = *c.contextWindow;
        copy.loadContextLength = *c.contextWindow;
    }
    copy.topP = c.topP.value_or(topP);
    copy.topK = c.topK.value_or(topK);
    copy.minP = c.minP.value_or(minP);
    copy.repeatPenalty = c.repeatPenalty.value_or(repeatPenalty);
    copy.frequencyPenalty = c.frequencyPenalty.value_or(frequencyPenalty);
    copy.presencePenalty = c.presencePenalty.value_or(presencePenalty);
    copy.reasoning = c.reasoning.value_or(reasoning);
    copy.verbosity = c.verbosity.value_or(verbosity);
    copy.contextFitMode = c.contextFitMode.value_or(contextFitMode);
    // value_or unwraps only the outer optional. With a current 512, an absent change keeps 512, a
    // change holding an empty inner value gives none, and one holding 256 gives 256.
    copy.loadEvalBatchSize = c.loadEvalBatchSize.value_or(loadEvalBatchSize);
    copy.loadFlashAttention = c.loadFlashAttention.value_or(loadFlashAttention);
    copy.loadNumExperts = c.loadNumExperts.value_or(loadNumExperts);
    copy.loadOffloadKvCache = c.loadOffloadKvCache.value_or(loadOffloadKvCache);
    copy.resizeImageForPhysicalBatch = c.resizeImageForPhysicalBatch.value_or(resizeImageForPhysicalBatch);
    return copy;
}

nlohmann::ordered_json ParamPreset::toJson() const
{
    // The ordered JSON type keeps insertion order, so the order of these assignments is the key
    // order in the output.
    Json::Value json = Json::Value::object();
    json["temperature"] = temperature;
    json["maxTokens"] = maxTokens;
    json["contextWindow"] = contextWindow;
    json["topP"] = topP;
    json["topK"] = topK;
    json["minP"] = minP;
    json["repeatPenalty"] = repeatPenalty;
    json["frequencyPenalty"] = frequencyPenalty;
    json["presencePenalty"] = presencePenalty;
    json["reasoning"] = Json::fromQString(reasoning);
    json["verbosity"] = Json::fromQString(verbosity);
    json["contextFitMode"] = Json::fromQString(contextFitMode);
    json["loadContextLength"] = Json::fromOptional(loadContextLength);
    json["loadEvalBatchSize"] = Json::fromOptional(loadEvalBatchSize);
    json["loadFlashAttention"] = loadFlashAttention;
    json["loadNumExperts"] = Json::fromOptional(loadNumExperts);
    json["loadOffloadKvCache"] = loadOffloadKvCache;
    json["resizeImageForPhysicalBatch"] = resizeImageForPhysicalBatch;
    return json;
}

ParamPreset ParamPreset::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Parameter preset");
    // A default-constructed preset supplies the fallbacks, which keeps the default values in one
    // place, the struct's member initialisers.
    const ParamPreset d;
    // Designated initialisers must follow the declaration order of the struct, so reordering its
    // fields means reordering them here. The three optional load numbers have no fallback and stay
    // unset when missing: {"contextWindow": 8192} gives a window of 8192 and no loadContextLength.
    return ParamPreset{
        .temperature = Json::optDouble(json, "temperature").value_or(d.temperature),
        .maxTokens = Json::optInt(json, "maxTokens").value_or(d.maxTokens),
        .contextWindow = Json::optInt(json, "contextWindow").value_or(d.contextWindow),
        .topP = Json::optDouble(json, "topP").value_or(d.topP),
        .topK = Json::optInt(json, "topK").value_or(d.topK),
        .minP = Json::optDouble(json, "minP").value_or(d.minP),
        .repeatPenalty = Json::optDouble(json, "repeatPenalty").value_or(d.repeatPenalty),
        .frequencyPenalty = Json::optDouble(json, "frequencyPenalty").value_or(d.frequencyPenalty),
        .presencePenalty = Json::optDouble(json, "presencePenalty").value_or(d.presencePenalty),
        .reasoning = Json::optString(json, "reasoning").value_or(d.reasoning),
        .verbosity = Json::optString(json, "verbosity").value_or(d.verbosity),
        .contextFitMode = Json::optString(json, "contextFitMode").value_or(d.contextFitMode),
        .loadContextLength = Json::optInt(json, "loadContextLength"),
        .loadEvalBatchSize = Json::optInt(json, "loadEvalBatchSize"),
        .loadFlashAttention = Json::optBool(json, "loadFlashAttention").value_or(d.loadFlashAttention),
        .loadNumExperts = Json::optInt(json, "loadNumExperts"),
        .loadOffloadKvCache = Json::optBool(json, "loadOffloadKvCache").value_or(d.loadOffloadKvCache),
        .resizeImageForPhysicalBatch =
            Json::optBool(json, "resizeImageForPhysicalBatch").value_or(d.resizeImageForPhysicalBatch),
    };
}

// Equal presets must hash equally for use as a hash key, so this may only mix in fields that
// operator== compares.
size_t qHash(const ParamPreset &p, size_t seed)
{
    // An unset number hashes apart from every value it could hold.
    const auto optional = [](const std::optional<int> &v) { return v ? qHash(*v) + 1 : size_t(0); };
    // Each result is fed in as the seed of the next step, so position counts: swapping the values
    // of frequencyPenalty and presencePenalty can change the hash.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, p.temperature);
    seed = combine(seed, p.maxTokens);
    seed = combine(seed, p.contextWindow);
    seed = combine(seed, p.topP);
    seed = combine(seed, p.topK);
    seed = combine(seed, p.minP);
    seed = combine(seed, p.repeatPenalty);
    seed = combine(seed, p.frequencyPenalty);
    seed = combine(seed, p.presencePenalty);
    seed = combine(seed, p.reasoning);
    seed = combine(seed, p.verbosity);
    seed = combine(seed, p.contextFitMode);
    seed = combine(seed, optional(p.loadContextLength));
    seed = combine(seed, optional(p.loadEvalBatchSize));
    seed = combine(seed, p.loadFlashAttention);
    seed = combine(seed, optional(p.loadNumExperts));
    seed = combine(seed, p.loadOffloadKvCache);
    seed = combine(seed, p.resizeImageForPhysicalBatch);
    return seed;
}
