#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Facts about the model that wrote a reply, as a stored record carries them.
struct ModelInfo {
    std::optional<QString> arch{};
    std::optional<QString> quant{};
    std::optional<QString> format{};
    std::optional<qint64> context_length{};

    // The present ones of arch, quant and format joined by " • ".
    QString displayInfo() const;

    nlohmann::ordered_json toJson() const;
    static ModelInfo fromJson(const nlohmann::ordered_json &json);

    bool operator==(const ModelInfo &) const = default;
};
