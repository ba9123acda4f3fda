#pragma once

#include "utils/Timestamp.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

// A deletion marker of home sync: the deleted thing's id and when it went.
struct HomeSyncTombstone {
    QString id{};
    Timestamp deletedAt{};

    // {"id", "deletedAt"}; also the stored form of the tombstone lists.
    nlohmann::ordered_json toJson() const;
    // "id" must be text; a missing or unreadable "deletedAt" reads as the epoch.
    // Throws JsonFormatError otherwise.
    static HomeSyncTombstone fromJson(const nlohmann::ordered_json &json);

    bool operator==(const HomeSyncTombstone &) const = default;
};
