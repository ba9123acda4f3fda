/*
 * Scores the contestants of a race against each other and ranks them. A first pass finds the best
 * speed and the shortest time to first token among those that qualify, a second turns each
 * contestant into weighted components measured against these, and a sort puts the winner first.
 * Scores are therefore relative to one race: the same model can score differently against other
 * opponents.
 */
#include "services/arena/ArenaScoring.h"

#include <algorithm>

namespace
{

// The four weights add up to 1.0, which keeps totals between 0 and 100; changing one means
// adjusting another.
constexpr double kSpeedWeight = 0.45;
constexpr double kResponsivenessWeight = 0.25;
constexpr double kFitWeight = 0.15;
constexpr double kCompletionWeight = 0.15;

bool qualifies(const ArenaContestantResult &r)
{
    return r.status == ArenaContestantStatus::done && r.hasContent();
}

// Meant for results that failed qualifies(). The last text covers what is left, such as a
// contestant that is done but has no content.
QString disqualification(const ArenaContestantResult &r)
{
    if (r.status == ArenaContestantStatus::error) {
        return r.error && !r.error->isEmpty() ? *r.error : QStringLiteral("Failed to respond");
    }
    if (r.status == ArenaContestantStatus::cancelled) return QStringLiteral("Cancelled");
    return QStringLiteral("No answer produced");
}

double speedOf(const ArenaContestantResult &r)
{
    return r.metrics.tokensPerSecond.value_or(0);
}

} // namespace

// Built from the constants the scoring uses, so the weights shown and those applied agree.
const QList<std::pair<QString, double>> &ArenaScoreboard::weights()
{
    static const QList<std::pair<QString, double>> w = {
        {QStringLiteral("Speed"), kSpeedWeight},
        {QStringLiteral("Responsiveness"), kResponsivenessWeight},
        {QStringLiteral("Device fit"), kFitWeight},
        {QStringLiteral("Completion"), kCompletionWeight},
    };
    return w;
}

ArenaScoreboard ArenaScoring::score(const QList<ArenaContestantResult> &results)
{
    double fastest = 0;
    std::optional<double> quickest;
    for (const ArenaContestantResult &r : results) {
        // Failed and cancelled contestants don't set the yardstick, so a fast start that broke off
        // cannot push down the others.
        if (!qualifies(r)) continue;
        const double tps = speedOf(r);
        if (tps > 0) fastest = std::max(fastest, tps);
        if (r.metrics.ttftMs && *r.metrics.ttftMs > 0) {
            // Optional because a starting value of 0 would win every minimum.
            quickest = quickest ? std::min(*quickest, *r.metrics.ttftMs) : *r.metrics.ttftMs;
        }
    }

    struct Entry {
        ArenaContestantScore score;
        double speed;
        int order;
    };
    QList<Entry> entries;
    entries.reserve(results.size());
    for (int i = 0; i < results.size(); ++i) {
        const ArenaContestantResult &r = results[i];
        ArenaContestantScore s;
        s.contestantId = r.contestant.id;
        if (!qualifies(r)) {
            s.disqualified = true;
            s.reason = disqualification(r);
            // Disqualified contestants stay in the ranking with a reason and no components; their
            // speed still orders them among themselves.
            entries.append({std::move(s), speedOf(r), i});
            continue;
        }
        const ArenaMetrics &m = r.metrics;

        // Share of the fastest speed: 40 t/s against a best of 50 gives 0.8, worth 36 points. If
        // nobody has a speed, the component is 0 for all.
        const double speedNorm = fastest > 0 ? std::clamp(speedOf(r) / fastest, 0.0, 1.0) : 0.0;
        QString speedLabel = m.formattedTps();
        if (m.tokensEstimated) speedLabel += QStringLiteral(" (est.)");
        s.components.append({QStringLiteral("Speed"),
                             QStringLiteral("Generation throughput. Faster token output scores higher."), speedLabel,
                             speedNorm, kSpeedWeight});

        // An unknown time earns the neutral 0.5. Otherwise the best time is divided by the
        // contestant's own: 200 ms against 800 ms gives 0.25, or 6.25 points.
        double responsiveness = 0.5;
        if (m.ttftMs && *m.ttftMs > 0 && quickest) responsiveness = std::clamp(*quickest / *m.ttftMs, 0.0, 1.0);
        s.components.append({QStringLiteral("Responsiveness"),
                             QStringLiteral("Time to the first token. A snappier first response scores higher."),
                             m.formattedTtft(), responsiveness, kResponsivenessWeight});

        // Without a fit verdict the contestant gets full marks, so a model that does not depend on
        // this device loses nothing.
        double fitNorm = 1.0;
        QString fitLabel = QStringLiteral("Not device-bound");
        if (r.fit) {
            switch (*r.fit) {
            case ModelFit::runs:
                fitNorm = 1.0;
                fitLabel = QStringLiteral("Runs comfortably");
                break;
            case ModelFit::tight:
                fitNorm = 0.5;
                fitLabel = QStringLiteral("Tight fit");
                break;
            case ModelFit::blocked:
                fitNorm = 0.0;
                fitLabel = QStringLiteral("Over budget");
                break;
            }
        }
        s.components.append({QStringLiteral("Device fit"),
                             QStringLiteral("How comfortably the model fits this device's memory budget."), fitLabel,
                             fitNorm, kFitWeight});

        const QString stop = m.stopReason.value_or(QString()).toLower();
        // Lower-casing above makes "LENGTH" match as well. A missing stop reason counts as
        // finished; a truncated answer gets 9 of the 15 points.
        const bool truncated = stop == QLatin1String("length") || stop == QLatin1String("max_tokens");
        s.components.append({QStringLiteral("Completion"),
                             QStringLiteral("Whether the model finished naturally rather than being cut off."),
                             truncated ? QStringLiteral("Truncated (length)") : QStringLiteral("Finished cleanly"),
                             truncated ? 0.6 : 1.0, kCompletionWeight});

        // With 0.8 for speed, 0.25 for responsiveness, 1.0 for fit and 0.6 for completion, the
        // total is 36 + 6.25 + 15 + 9 = 66.25.
        for (const ArenaScoreComponent &c : s.components) {
            s.total += c.normalized * c.weight * 100.0;
        }
        entries.append({std::move(s), speedOf(r), i});
    }

    // Disqualified entries go last whatever their figures. Equal totals are decided by speed, then
    // by the original position, so the earlier contestant wins a full tie and the order is
    // repeatable.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.score.disqualified != b.score.disqualified) return !a.score.disqualified;
        if (a.score.total != b.score.total) return a.score.total > b.score.total;
        if (a.speed != b.speed) return a.speed > b.speed;
        return a.order < b.order;
    });

    ArenaScoreboard board;
    for (Entry &e : entries) {
        board.ranking.append(std::move(e.score));
    }
    // Since qualified entries sort first, a disqualified front means that nobody qualified, and
    // the race has no winner.
    if (!board.ranking.isEmpty() && !board.ranking.front().disqualified) {
        board.winnerId = board.ranking.front().contestantId;
    }
    return board;
}
