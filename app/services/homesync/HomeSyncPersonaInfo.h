#pragma once

#include "utils/Timestamp.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One entry of a side's persona catalogue: enough to show and choose a persona
// without receiving it.
struct HomeSyncPersonaInfo {
    QString id{};
    QString name{};
    Timestamp updatedAt{};
    int memoryCount = 0;
    bool hasAvatar = false;
    std::optional<qint64> color{}; // 32-bit ARGB

    nlohmann::ordered_json toJson() const;
    // Missing keys take their defaults (the epoch for the time); values of the
    // wrong kind throw JsonFormatError.
    static HomeSyncPersonaInfo fromJson(const nlohmann::ordered_json &json);

    bool operator==(const HomeSyncPersonaInfo &) const = default;
};
