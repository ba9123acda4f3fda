#pragma once

#include "services/arena/ArenaContestant.h"
#include "services/arena/ArenaEnums.h"
#include "services/arena/ArenaMetrics.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The progress and outcome of one contestant: the controller changes it in
// place while the race runs; a saved run holds the finished form.
struct ArenaContestantResult {
    ArenaContestant contestant{};
    QString content{};   // answer of the prompt now running (not saved)
    QString reasoning{}; // reasoning of the prompt now running (not saved)
    QString sampleAnswer{};
    std::optional<QString> error{};
    ArenaContestantStatus status = ArenaContestantStatus::pending;
    ArenaMetrics metrics{};
    QList<ArenaMetrics> samples{};
    std::optional<ModelFit> fit{};
    int currentPrompt = 0;
    int promptCount = 1;

    bool hasContent() const;
    const QString &displayContent() const;

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError when "contestant" or "metrics" is missing or a value has the wrong type.
    static ArenaContestantResult fromJson(const nlohmann::ordered_json &json);
};
