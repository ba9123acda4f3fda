#pragma once

#include "models/ModelLoadConfigDiff.h"
#include "models/ProviderKind.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct AppSettings;
struct LMStudioModel;

// Load parameters of LM Studio: the configuration sent with a load, how a loaded
// instance differs from it, and adopting a loaded instance's values. All static.
class ModelLoadConfigHelper
{
public:
    ModelLoadConfigHelper() = delete;

    // {"context_length", "eval_batch_size"?, "flash_attention"?, "num_experts"?,
    //  "offload_kv_cache_to_gpu"?}; the two flags are only ever sent as true.
    static nlohmann::ordered_json buildConfig(const AppSettings &settings);
    static ModelLoadConfigDiff diffLoadedVsDesired(const LMStudioModel &model, const AppSettings &settings);
    static AppSettings syncSettingsFromLoadedModel(const AppSettings &settings, const LMStudioModel &model);
    static bool shouldOfferContextReload(qint64 wantedContextLength, const std::optional<LMStudioModel> &model,
                                         std::optional<ProviderKind> providerKind);
    static QString formatTokenCount(qint64 n);

    static QString _formatValue(const nlohmann::ordered_json &value);
    static bool _valuesEqual(const nlohmann::ordered_json &a, const nlohmann::ordered_json &b);
};
