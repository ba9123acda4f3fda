#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The engine that runs an on-device model; the value names are also the JSON form.
enum class LocalEngine { fllama, mlx, moeStream };

QString toString(LocalEngine engine);

// One on-device model: where its files come from, how big it is, which engine
// runs it and what it can do. Immutable; copied whole.
struct LocalModelSpec {
    QString id{};
    QString displayName{};
    std::optional<QString> description{};
    QString hfRepo{};
    std::optional<QString> hfFile{};
    std::optional<QString> mmprojHfFile{};
    qint64 sizeMb = 0;
    double paramsB = 0;
    QString quantization{};
    LocalEngine engine = LocalEngine::fllama;
    QString chatTemplate = QStringLiteral("auto");
    bool supportsToolCalls = false;
    bool supportsVision = false;
    double minRamGb = 4.0;
    std::optional<QString> draftModelId{};
    // Expected SHA-256 of the model file (hex); the store verifies it before the model is ready.
    std::optional<QString> sha256{};
    bool isImported = false;

    // The name of the model's folder in the store.
    QString diskSlug() const;
    // Memory the model needs while running, in MB.
    qint64 estimatedRuntimeMb() const;

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError on a missing or mistyped required key.
    static LocalModelSpec fromJson(const nlohmann::ordered_json &json);

    bool operator==(const LocalModelSpec &other) const = default;
};
