#pragma once

#include "models/LocalModelSpec.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct LMStudioModel;

// One model taking part in a race. Immutable.
struct ArenaContestant {
    QString id{};
    QString displayName{};
    QString modelId{};
    // "lmStudio", "ollama", "omlx", "jan", "unsloth", "cloud", "onDeviceGguf",
    // "onDeviceMlx" or "parvelDesktop".
    QString providerKind{};
    std::optional<QString> cloudProviderId{};
    quint32 color = 0xFF000000; // ARGB
    std::optional<LocalModelSpec> catalogueModel{};
    std::optional<double> paramsB{};
    std::optional<QString> quant{};
    std::optional<qint64> sizeMb{};
    std::optional<QString> arch{};
    bool isReasoningModel = false;

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError on a missing required key or a wrong type.
    static ArenaContestant fromJson(const nlohmann::ordered_json &json);
    // The catalogue model's key in a stored run.
    static constexpr const char *kCatalogueModelKey = "catalogueModel";

    // ---- factories for the contestant pickers ----
    static ArenaContestant fromLmStudio(const LMStudioModel &model, const QString &id, quint32 color,
                                        const QString &providerKind = QStringLiteral("lmStudio"));
    static ArenaContestant fromCatalogueModel(const LocalModelSpec &entry, const QString &id, quint32 color);
    static ArenaContestant fromLocalServerProvider(const QString &cloudProviderId, const QString &modelId,
                                                   const QString &providerKind, const QString &id, quint32 color,
                                                   const std::optional<QString> &displayName = std::nullopt);
    static ArenaContestant cloud(const QString &cloudProviderId, const QString &modelId, const QString &id,
                                 quint32 color);

    // ---- classifiers over a model identifier (and a display name) ----
    static bool looksLikeReasoningModel(const QString &modelId, const std::optional<QString> &name = std::nullopt);
    static bool looksLikeVisionModel(const QString &modelId, const QString &name);
    // Parameter count in billions read from a text ("qwen3-8b" gives 8), or nothing.
    static std::optional<double> parseParamsB(const QString &text);

    // ---- labels ----
    bool isOnDevice() const;
    QString providerLabel() const;
    std::optional<QString> paramsLabel() const;
    std::optional<QString> sizeLabel() const;
    QString modelSummary() const;

    bool operator==(const ArenaContestant &other) const = default;
};
