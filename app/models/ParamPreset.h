#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// FIXME: stand-in until the shared records land; replaced by their version on merge.
// One complete set of the eighteen generation and model-load parameters.
struct ParamPreset {
    double temperature = 0.8;
    qint64 maxTokens = 2048;
    qint64 contextWindow = 4096;
    double topP = 0.9;
    qint64 topK = 40;
    double minP = 0.05;
    double repeatPenalty = 1.1;
    double frequencyPenalty = 0.0;
    double presencePenalty = 0.0;
    QString reasoning = QStringLiteral("off");
    QString verbosity = QStringLiteral("medium");
    QString contextFitMode = QStringLiteral("off");
    std::optional<qint64> loadContextLength;
    std::optional<qint64> loadEvalBatchSize;
    bool loadFlashAttention = true;
    std::optional<qint64> loadNumExperts;
    bool loadOffloadKvCache = true;
    bool resizeImageForPhysicalBatch = true;

    static ParamPreset fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ParamPreset &, const ParamPreset &) = default;
};
