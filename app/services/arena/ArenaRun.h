#pragma once

#include "services/arena/ArenaContestantResult.h"
#include "services/arena/ArenaEnums.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One saved race. Immutable.
struct ArenaRun {
    QString id{}; // "arena_" and the epoch milliseconds of the first save
    Timestamp createdAt{};
    ArenaMode mode = ArenaMode::compare;
    QString promptLabel{};
    std::optional<QString> promptSetId{};
    std::optional<int> promptSetVersion{};
    QList<ArenaContestantResult> results{};
    std::optional<QString> winnerId{};
    std::optional<QString> userPickId{};
    QString platform{};
    QString deviceName{};
    QString deviceClass{};
    QString chip{};
    double ramGb = 0;
    QString appVersion{};

    int contestantCount() const { return int(results.size()); }

    // The platform name this build stores in its runs.
    static QString thisPlatform() { return QStringLiteral("linux"); }

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError without "id" or on a value of the wrong type.
    // `now` stands in for a missing or unreadable "createdAt".
    static ArenaRun fromJson(const nlohmann::ordered_json &json, std::optional<Timestamp> now = std::nullopt);
};
