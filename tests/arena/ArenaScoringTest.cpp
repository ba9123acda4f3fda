/*
 * Scores made-up race results through ArenaScoring::score() and compares the board with figures
 * worked out by hand. A table of races feeds the first test: short case rows become full results,
 * the whole field is scored in one call, and the ranking, totals, reasons and winner are checked.
 * Speed and first-token points are relative to the field, so a row's total makes sense only beside
 * its rivals. The second test scores a single result and checks the text shown for its components.
 */
#include "services/arena/ArenaScoring.h"

#include <gtest/gtest.h>

namespace
{

// The defaults describe a contestant that finished with an answer and had nothing measured. A race
// names just the fields it is about, and designated initialisers must follow the declaration
// order, so reordering fields here can break the rows below.
struct ScoreCase {
    const char *name;
    ArenaContestantStatus status = ArenaContestantStatus::done;
    const char *answer = "An answer";
    std::optional<double> tps = std::nullopt;
    std::optional<double> ttft = std::nullopt;
    std::optional<ModelFit> fit = std::nullopt;
    std::optional<QString> stop = std::nullopt;
    std::optional<QString> error = std::nullopt;
};

// Unset optionals are passed on unset, which keeps "not measured" distinct from a measured 0.
ArenaContestantResult scoredResult(const ScoreCase &c)
{
    ArenaContestantResult r;
    r.contestant.id = QString::fromLatin1(c.name);
    r.status = c.status;
    r.content = QString::fromLatin1(c.answer);
    r.metrics.tokensPerSecond = c.tps;
    r.metrics.ttftMs = c.ttft;
    r.metrics.stopReason = c.stop;
    r.fit = c.fit;
    r.error = c.error;
    return r;
}

struct Expected {
    const char *id;
    double total;
    bool disqualified = false;
    const char *reason = "";
};

} // namespace

TEST(ArenaScoringTable, RankingsAndTotals)
{
    struct Race {
        const char *what;
        QList<ScoreCase> field;
        QList<Expected> ranking;
        std::optional<QString> winner;
    };
    // Speed is worth 45 points, first token 25, fit 15 and a clean finish 15. In the first race b
    // has half of a's speed and twice its wait: 45 * 20/40 + 25 * 200/400 + 15 + 15 = 65. A
    // first-token time that is missing or 0 earns 12.5, and a missing fit the full 15. A result
    // that does not qualify is also left out of the best speed: b earns 45 at 1 t/s beside a
    // streaming 99.
    const QList<Race> races = {
        {"two clean contestants",
         {{.name = "a", .tps = 40, .ttft = 200, .fit = ModelFit::runs},
          {.name = "b", .tps = 20, .ttft = 400, .fit = ModelFit::runs}},
         {{"a", 100}, {"b", 65}},
         QStringLiteral("a")},
        {"truncation in any letter case costs 6 points",
         {{.name = "a", .tps = 10, .ttft = 100, .stop = QStringLiteral("LENGTH")},
          {.name = "b", .tps = 10, .ttft = 100, .stop = QStringLiteral("max_tokens")},
          {.name = "c", .tps = 10, .ttft = 100, .stop = QStringLiteral("stop")}},
         {{"c", 100}, {"a", 94}, {"b", 94}},
         QStringLiteral("c")},
        {"no first-token time is neutral, tight fit halves",
         {{.name = "a", .tps = 10, .ttft = 0, .fit = ModelFit::tight}, {.name = "b", .tps = 10}},
         {{"b", 45 + 12.5 + 15 + 15}, {"a", 45 + 12.5 + 7.5 + 15}},
         QStringLiteral("b")},
        {"nobody has a speed",
         {{.name = "a", .ttft = 100, .fit = ModelFit::blocked}, {.name = "b", .ttft = 200}},
         {{"b", 0 + 12.5 + 15 + 15}, {"a", 0 + 25 + 0 + 15}},
         QStringLiteral("b")},
        {"every contestant failed: by speed, then order",
         {{.name = "a", .status = ArenaContestantStatus::error, .tps = 5},
          {.name = "b", .status = ArenaContestantStatus::cancelled, .tps = 9},
          {.name = "c", .status = ArenaContestantStatus::done, .answer = "   "},
          {.name = "d", .status = ArenaContestantStatus::error, .error = QStringLiteral("HTTP 500")}},
         {{"b", 0, true, "Cancelled"},
          {"a", 0, true, "Failed to respond"},
          {"c", 0, true, "No answer produced"},
          {"d", 0, true, "HTTP 500"}},
         std::nullopt},
        {"equal totals go to the faster",
         {{.name = "a", .tps = 10, .ttft = 100, .fit = ModelFit::runs},
          {.name = "b", .tps = 40, .ttft = 400, .fit = ModelFit::blocked}},
         // a: 11.25 + 25 + 15 + 15; b: 45 + 6.25 + 0 + 15
         {{"b", 66.25}, {"a", 66.25}},
         QStringLiteral("b")},
        {"still streaming does not qualify",
         {{.name = "a", .status = ArenaContestantStatus::streaming, .tps = 99}, {.name = "b", .tps = 1}},
         {{"b", 45 + 12.5 + 15 + 15}, {"a", 0, true, "No answer produced"}},
         QStringLiteral("b")},
        {"empty field", {}, {}, std::nullopt},
    };
    for (const Race &race : races) {
        QList<ArenaContestantResult> results;
        for (const ScoreCase &c : race.field) {
            // Field order counts: it settles a tie in both total and speed, as for a and b at 94
            // in the truncation race.
            results.append(scoredResult(c));
        }
        const ArenaScoreboard board = ArenaScoring::score(results);
        // Has to be an ASSERT, as the loop below uses one index for both lists.
        ASSERT_EQ(board.ranking.size(), race.ranking.size()) << race.what;
        for (int i = 0; i < race.ranking.size(); ++i) {
            const ArenaContestantScore &got = board.ranking[i];
            const Expected &want = race.ranking[i];
            EXPECT_EQ(got.contestantId, QString::fromLatin1(want.id)) << race.what << " #" << i;
            EXPECT_NEAR(got.total, want.total, 1e-9) << race.what << " " << want.id;
            EXPECT_EQ(got.disqualified, want.disqualified) << race.what << " " << want.id;
            EXPECT_EQ(got.reason, QString::fromLatin1(want.reason)) << race.what << " " << want.id;
            // A disqualified row has no breakdown at all, not four components of zero.
            EXPECT_EQ(got.components.size(), want.disqualified ? 0 : 4);
        }
        // The winner is unset, not empty text, when nobody qualifies or the field is empty.
        EXPECT_EQ(board.winnerId, race.winner) << race.what;
        // Scoring the same results again gives the same ranking.
        const ArenaScoreboard again = ArenaScoring::score(results);
        for (int i = 0; i < board.ranking.size(); ++i) {
            EXPECT_EQ(again.ranking[i].contestantId, board.ranking[i].contestantId);
        }
    }
}

TEST(ArenaScoringTable, ComponentLabels)
{
    // No stop reason is given, which counts as a clean finish.
    ArenaContestantResult r = scoredResult({.name = "a", .tps = 12.34, .ttft = 1500, .fit = ModelFit::blocked});
    r.metrics.tokensEstimated = true;
    const ArenaScoreboard board = ArenaScoring::score({r});
    const QList<ArenaScoreComponent> &c = board.ranking.front().components;
    ASSERT_EQ(c.size(), 4);
    EXPECT_EQ(c[0].label, QStringLiteral("Speed"));
    EXPECT_EQ(c[0].valueLabel, QStringLiteral("12.3 t/s (est.)"));
    EXPECT_EQ(c[1].valueLabel, QStringLiteral("1.50 s"));
    EXPECT_EQ(c[2].valueLabel, QStringLiteral("Over budget"));
    EXPECT_EQ(c[3].valueLabel, QStringLiteral("Finished cleanly"));
    // The weights are fractions that add up to 1, which is what lets a perfect contestant reach
    // exactly 100.
    EXPECT_DOUBLE_EQ(c[0].weight + c[1].weight + c[2].weight + c[3].weight, 1.0);
    EXPECT_EQ(ArenaScoreboard::weights().size(), 4);
}
