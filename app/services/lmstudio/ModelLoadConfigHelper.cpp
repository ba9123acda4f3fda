/*
 * Turns the load settings into the JSON sent with a model load, and compares them with what a
 * loaded instance reports. The diff takes its context length from buildConfig, so request and
 * comparison share one fallback, while the other fields are compared directly. A value the
 * instance does not report never counts as a mismatch. Going the other way, the sync method copies
 * the instance's values back into the settings.
 */
#include "services/lmstudio/ModelLoadConfigHelper.h"

#include "models/AppSettings.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

json ModelLoadConfigHelper::buildConfig(const AppSettings &settings)
{
    json config = json::object();
    // The load-specific length wins and the chat's context window fills in, so this key is written
    // on each call: with no loadContextLength and a window of 8192, 8192 is sent.
    config["context_length"] = settings.loadContextLength.value_or(settings.contextWindow);
    if (settings.loadEvalBatchSize) config["eval_batch_size"] = *settings.loadEvalBatchSize;
    if (settings.loadFlashAttention) config["flash_attention"] = true;
    if (settings.loadNumExperts) config["num_experts"] = *settings.loadNumExperts;
    if (settings.loadOffloadKvCache) config["offload_kv_cache_to_gpu"] = true;
    return config;
}

ModelLoadConfigDiff ModelLoadConfigHelper::diffLoadedVsDesired(const LMStudioModel &model, const AppSettings &settings)
{
    ModelLoadConfigDiff diff;
    // A model that is not loaded gives an empty diff, which looks the same to the caller as a full
    // match.
    if (model.state != u"loaded") return diff;
    const json wanted = buildConfig(settings);
    const auto wantedContext = wanted.find("context_length");
    if (model.loadedContextLength && wantedContext != wanted.end() && !wantedContext->is_null()) {
        const json loaded = *model.loadedContextLength;
        if (!_valuesEqual(loaded, *wantedContext))
            diff.mismatches.append({u"Context length"_s, _formatValue(loaded), _formatValue(*wantedContext)});
    }
    // Both sides must be known: without a wanted size whatever the instance runs with is accepted.
    if (settings.loadEvalBatchSize && model.evalBatchSize && *model.evalBatchSize != *settings.loadEvalBatchSize)
        diff.mismatches.append({u"Eval batch size"_s, QString::number(*model.evalBatchSize),
                                QString::number(*settings.loadEvalBatchSize)});
    // Only a wanted "on" that the instance lacks counts; an instance with a flag
    // on while the settings leave it off is fine.
    if (settings.loadFlashAttention && model.flashAttention && !*model.flashAttention)
        diff.mismatches.append({u"Flash attention"_s, u"Off"_s, u"On"_s});
    if (settings.loadNumExperts && model.numExperts && *model.numExperts != *settings.loadNumExperts)
        diff.mismatches.append(
            {u"Num experts"_s, QString::number(*model.numExperts), QString::number(*settings.loadNumExperts)});
    if (settings.loadOffloadKvCache && model.offloadKvCacheToGpu && !*model.offloadKvCacheToGpu)
        diff.mismatches.append({u"Offload KV cache to GPU"_s, u"Off"_s, u"On"_s});
    return diff;
}

// Works on a copy. Numbers the instance does not report keep their old setting, but an unreported
// flag becomes off. Diffing the result against the same model then gives no mismatches.
AppSettings ModelLoadConfigHelper::syncSettingsFromLoadedModel(const AppSettings &settings, const LMStudioModel &model)
{
    AppSettings next = settings;
    if (model.loadedContextLength) next.loadContextLength = *model.loadedContextLength;
    next.loadFlashAttention = model.flashAttention.value_or(false);
    next.loadOffloadKvCache = model.offloadKvCacheToGpu.value_or(false);
    if (model.evalBatchSize) next.loadEvalBatchSize = *model.evalBatchSize;
    if (model.numExperts) next.loadNumExperts = *model.numExperts;
    return next;
}

// Any unknown (no provider, no model, no reported length) gives false. A difference in either
// direction counts, so wanting a smaller context offers a reload too.
bool ModelLoadConfigHelper::shouldOfferContextReload(qint64 wantedContextLength,
                                                     const std::optional<LMStudioModel> &model,
                                                     std::optional<ProviderKind> providerKind)
{
    return providerKind == ProviderKind::lmStudio && model && model->state == u"loaded" && model->loadedContextLength &&
           *model->loadedContextLength != wantedContextLength;
}

QString ModelLoadConfigHelper::formatTokenCount(qint64 n)
{
    if (n < 1024) return QString::number(n);
    const double k = double(n) / 1024.0;
    // One decimal below 10240, whole numbers from there on: 1536 gives "1.5K" and 131072 gives
    // "128K".
    if (n < 10240) return QString::number(k, 'f', 1) + u"K"_s;
    return QString::number(qint64(std::llround(k))) + u"K"_s;
}

QString ModelLoadConfigHelper::_formatValue(const json &value)
{
    if (value.is_boolean()) return value.get<bool>() ? u"On"_s : u"Off"_s;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Whole floats print without a fraction, 4096.0 as "4096". The bound keeps the cast within
        // qint64; larger values and infinity take the general format below.
        if (std::floor(d) == d && std::abs(d) < 1e15) return QString::number(qint64(d));
        return QString::number(d);
    }
    if (value.is_null()) return u"null"_s;
    return QString::fromStdString(value.dump());
}

bool ModelLoadConfigHelper::_valuesEqual(const json &a, const json &b)
{
    // A boolean equals only another boolean. Without this step, true would match the string "On"
    // in the text comparison at the end.
    if (a.is_boolean() || b.is_boolean()) return a.is_boolean() && b.is_boolean() && a.get<bool>() == b.get<bool>();
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    return _formatValue(a) == _formatValue(b);
}
