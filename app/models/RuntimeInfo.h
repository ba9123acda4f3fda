#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The inference runtime that produced a reply.
struct RuntimeInfo {
    std::optional<QString> name{};
    std::optional<QString> version{};
    std::optional<QStringList> supported_formats{};

    // "Metal (GPU)", "CUDA (GPU)", "Vulkan (GPU)" or "CPU" by a case-sensitive
    // look at the name; the name itself when none fits; "Unknown" without one.
    QString displayName() const;

    nlohmann::ordered_json toJson() const;
    static RuntimeInfo fromJson(const nlohmann::ordered_json &json);

    bool operator==(const RuntimeInfo &) const = default;
};
