#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One complete set of the eighteen generation and model-load parameters, named
// as the settings fields they mirror. Stored as a per-model preset, as a
// persona's own parameters and edited by the model parameters form.
struct ParamPreset {
    double temperature = 0.8;
    int maxTokens = 2048;
    int contextWindow = 4096;
    double topP = 0.9;
    int topK = 40; // 0 = no limit
    double minP = 0.05;
    double repeatPenalty = 1.1; // 1.0 = off
    double frequencyPenalty = 0;
    double presencePenalty = 0;
    QString reasoning = QStringLiteral("off");      // "off", "low", "medium", "high" or "on"
    QString verbosity = QStringLiteral("medium");   // "low", "medium" or "high"
    QString contextFitMode = QStringLiteral("off"); // "off", "roll" or "cutMiddle"
    std::optional<int> loadContextLength{};         // none: follow contextWindow
    std::optional<int> loadEvalBatchSize{};         // none: left out of a load request
    bool loadFlashAttention = true;
    std::optional<int> loadNumExperts{}; // none: automatic
    bool loadOffloadKvCache = true;
    bool resizeImageForPhysicalBatch = true;

    // An absent value keeps the current one. loadEvalBatchSize and loadNumExperts
    // take a nested optional: an empty inner value clears them, e.g.
    // {.loadEvalBatchSize = std::optional<int>()}. There is no loadContextLength:
    // a given contextWindow sets it to the same value.
    struct Changes {
        std::optional<double> temperature{};
        std::optional<int> maxTokens{};
        std::optional<int> contextWindow{};
        std::optional<double> topP{};
        std::optional<int> topK{};
        std::optional<double> minP{};
        std::optional<double> repeatPenalty{};
        std::optional<double> frequencyPenalty{};
        std::optional<double> presencePenalty{};
        std::optional<QString> reasoning{};
        std::optional<QString> verbosity{};
        std::optional<QString> contextFitMode{};
        std::optional<std::optional<int>> loadEvalBatchSize{};
        std::optional<bool> loadFlashAttention{};
        std::optional<std::optional<int>> loadNumExperts{};
        std::optional<bool> loadOffloadKvCache{};
        std::optional<bool> resizeImageForPhysicalBatch{};
    };
    ParamPreset copyWith(const Changes &changes) const;

    // All eighteen keys in field order, unset numbers as null.
    nlohmann::ordered_json toJson() const;
    // A missing or null key gives the default above; other keys are ignored.
    // Throws JsonFormatError on a value of the wrong kind.
    static ParamPreset fromJson(const nlohmann::ordered_json &json);

    bool operator==(const ParamPreset &) const = default;
};

size_t qHash(const ParamPreset &preset, size_t seed = 0);
