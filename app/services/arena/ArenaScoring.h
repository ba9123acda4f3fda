#pragma once

#include "services/arena/ArenaContestantResult.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One measured part of a contestant's score.
struct ArenaScoreComponent {
    QString label;
    QString description;
    QString valueLabel;
    double normalized = 0; // 0..1
    double weight = 0;
};

struct ArenaContestantScore {
    QString contestantId;
    QList<ArenaScoreComponent> components; // empty when disqualified
    double total = 0;                      // 0..100, not rounded
    bool disqualified = false;
    QString reason; // only for a disqualified contestant
};

struct ArenaScoreboard {
    QList<ArenaContestantScore> ranking; // best first
    std::optional<QString> winnerId;

    // {"Speed": 0.45, "Responsiveness": 0.25, "Device fit": 0.15, "Completion": 0.15}
    static const QList<std::pair<QString, double>> &weights();
};

// Ranks the results of one race from measured values only (speed, first token,
// device fit, how the answer ended), never from the answers' content.
class ArenaScoring
{
public:
    static ArenaScoreboard score(const QList<ArenaContestantResult> &results);
};
