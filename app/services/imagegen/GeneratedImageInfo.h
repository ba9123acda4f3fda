#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

// What one message's generated-image info text says about how its pictures were
// made, read tolerantly: anything that cannot be read gives "unknown" and no values.
struct ParsedGeneratedImageInfo {
    QString provider = QStringLiteral("unknown"); // "comfyui", "onDevice", "automatic1111" or "unknown"
    std::optional<QString> prompt{};
    std::optional<QString> negativePrompt{};
    std::optional<QString> checkpoint{};
    std::optional<QString> loraName{};
    std::optional<QString> loraWeight{};
    std::optional<QString> sampler{};
    std::optional<QString> scheduler{};
    std::optional<QString> seed{};
    std::optional<QString> steps{};
    std::optional<QString> cfg{};
    std::optional<QString> width{};
    std::optional<QString> height{};
    std::optional<QString> workflowPath{};
    // The decoded map (a JSON object; empty when nothing could be decoded).
    std::shared_ptr<const nlohmann::ordered_json> raw;

    std::optional<QString> sizeLabel() const;
    std::optional<QString> loraLabel() const;
    QList<QPair<QString, QString>> summaryChips() const;
    bool rawIsEmpty() const;
    // One "key: value" line per entry of the map in stored order; "workflow" left out.
    QString detailLines() const;
};

// The info map: an object, or a JSON string holding one; else an empty object.
nlohmann::ordered_json decodeGeneratedImageInfoMap(const std::optional<QString> &info);
ParsedGeneratedImageInfo parseGeneratedImageInfo(const std::optional<QString> &info,
                                                 const std::optional<QString> &fallbackPrompt = std::nullopt);
bool isComfyGeneratedImageInfo(const std::optional<QString> &info);

// A value as the info texts show it: strings as they are, integers in digits,
// numbers written with a fraction or exponent in their shortest form with a
// decimal point ("7.0"), booleans as "true"/"false"; none for null or missing.
std::optional<QString> generatedInfoValueText(const nlohmann::ordered_json &value);
