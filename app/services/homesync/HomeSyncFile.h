#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// One file's content in a snapshot: its wire path and its bytes in Base64.
struct HomeSyncFile {
    QString path{};
    QString data{};

    nlohmann::ordered_json toJson() const;

    bool operator==(const HomeSyncFile &) const = default;
};
