#pragma once

#include "utils/Timestamp.h"

#include <QString>

// A deletion marker of home sync.
struct HomeSyncTombstone {
    QString id{};
    Timestamp deletedAt{};

    bool operator==(const HomeSyncTombstone &) const = default;
};
