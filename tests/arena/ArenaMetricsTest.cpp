/*
 * Checks the arithmetic behind an arena answer's speed figures with plain numbers, so no clock or
 * model is involved. Text length gives an estimated token count, which stands in when no count was
 * reported. The formulas turn counts and times into the metrics of a finished or still running
 * answer, and those metrics are then combined over several prompts, formatted for display and
 * written to JSON. A value that can't be known stays unset instead of becoming zero.
 */
#include "services/arena/ArenaMetrics.h"
#include "services/arena/ArenaAnswerMeter.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The trimmed length is divided by four and rounded to the nearest whole number, with at least 1
// for any visible text. 10 characters give 2.5 and so 3, 9 give 2.25 and so 2, and a single "a"
// still counts as 1.
TEST(ArenaTokenEstimate, QuarterOfTheTrimmedLength)
{
    const std::pair<QString, qint64> cases[] = {
        {QString(), 0},
        {QStringLiteral("   \n"), 0},
        {QStringLiteral("abc"), 1},
        {QStringLiteral("a"), 1},
        {QString(10, u'x'), 3},
        {QString(9, u'x'), 2},
        {QStringLiteral("  ") + QString(48, u'y') + QStringLiteral(" \n"), 12},
    };
    for (const auto &[text, tokens] : cases) {
        EXPECT_EQ(RunningTokenEstimate::estimateTokens(text), tokens) << text.toStdString();
    }
}

// Trailing white space may only count once more text follows it. After "Hello" and " " the trimmed
// length is 5; "world,\n" makes it 12, because the space is now inside the text while the new line
// break is not. "again" brings it to 20, and the last blanks change nothing.
TEST(ArenaTokenEstimate, RunningEstimateMatchesTheWholeTextAtEveryStep)
{
    const QStringList pieces = {QStringLiteral("  "),       QStringLiteral("Hello"), QStringLiteral(" "),
                                QStringLiteral("world,\n"), QStringLiteral("\t "),   QStringLiteral("again"),
                                QStringLiteral("   ")};
    RunningTokenEstimate running;
    QString whole;
    for (const QString &piece : pieces) {
        running.append(piece);
        whole += piece;
        EXPECT_EQ(running.trimmedLength(), whole.trimmed().size()) << whole.toStdString();
        EXPECT_EQ(running.tokens(), RunningTokenEstimate::estimateTokens(whole));
    }
}

TEST(ArenaMetricFormulas, FinalMetricsOfOneAnswer)
{
    // 48 characters, no count reported: 12 estimated tokens over 1,200 ms of generation.
    ArenaMetrics m =
        ArenaMetricMath::finalMetrics({.estimatedTokens = 12, .loadMs = std::nullopt, .totalMs = 1500, .ttftMs = 300});
    EXPECT_EQ(m.outputTokens, 12);
    EXPECT_TRUE(m.tokensEstimated);
    EXPECT_DOUBLE_EQ(*m.tokensPerSecond, 10.0);

    // A total not above the first-token time: generation is total minus load.
    m = ArenaMetricMath::finalMetrics({.estimatedTokens = 10, .loadMs = 100, .totalMs = 600, .ttftMs = 600});
    // 600 ms in total less 100 ms of loading leaves 0.5 s for 10 tokens, which is 20 per second.
    EXPECT_DOUBLE_EQ(*m.tokensPerSecond, 10 / 0.5);
    // No generation time left: the time counts as 1 ms.
    m = ArenaMetricMath::finalMetrics({.estimatedTokens = 7, .loadMs = 500, .totalMs = 500});
    EXPECT_DOUBLE_EQ(*m.tokensPerSecond, 7000.0);

    // Reported values win; the estimate flag stays off.
    m = ArenaMetricMath::finalMetrics({.estimatedTokens = 5,
                                       .reportedTokens = 80,
                                       .reportedTokensPerSecond = 33.3,
                                       .stopReason = QStringLiteral("eos"),
                                       .totalMs = 4000,
                                       .ttftMs = 50});
    EXPECT_EQ(m.outputTokens, 80);
    EXPECT_FALSE(m.tokensEstimated);
    EXPECT_DOUBLE_EQ(*m.tokensPerSecond, 33.3);
    EXPECT_EQ(m.stopReason, QStringLiteral("eos"));

    // An empty answer: no tokens, no speed.
    m = ArenaMetricMath::finalMetrics({.estimatedTokens = 0, .totalMs = 900});
    EXPECT_EQ(m.outputTokens, 0);
    EXPECT_FALSE(m.tokensPerSecond.has_value());
}

TEST(ArenaMetricFormulas, LiveMetricsCountFromTheFirstChunk)
{
    // The load time can't be worked out from the live counters, so it is carried over from the
    // previous metrics.
    const ArenaMetrics previous{.loadMs = 250};
    ArenaMetrics live = ArenaMetricMath::liveMetrics(20, 2500, 500, previous);
    // 20 tokens over 2500 - 500 = 2000 ms.
    EXPECT_DOUBLE_EQ(*live.tokensPerSecond, 10.0);
    EXPECT_EQ(live.ttftMs, 500);
    EXPECT_EQ(live.loadMs, 250);
    EXPECT_EQ(live.totalMs, 2500);
    EXPECT_TRUE(live.tokensEstimated);
    // The first chunk itself: no time has passed yet.
    live = ArenaMetricMath::liveMetrics(1, 500, 500, {});
    // 500 - 500 leaves 0 ms, which is counted as 1 ms to avoid a division by zero: 1 token in 1 ms
    // is 1000 per second.
    EXPECT_DOUBLE_EQ(*live.tokensPerSecond, 1000.0);
    EXPECT_FALSE(ArenaMetricMath::liveMetrics(0, 900, 500, {}).tokensPerSecond.has_value());
}

TEST(ArenaMetricFormulas, AggregateOverPrompts)
{
    EXPECT_EQ(ArenaMetrics::aggregate({}), ArenaMetrics());
    const ArenaMetrics one{.tokensPerSecond = 5, .outputTokens = 3};
    EXPECT_EQ(ArenaMetrics::aggregate({one}), one);

    const ArenaMetrics a{.tokensPerSecond = 50, .ttftMs = 200, .outputTokens = 100, .totalMs = 2000};
    const ArenaMetrics b{.tokensPerSecond = 100,
                         .ttftMs = 400,
                         .loadMs = 900,
                         .outputTokens = 300,
                         .totalMs = 3000,
                         .tokensEstimated = true,
                         .stopReason = QStringLiteral("length")};
    const ArenaMetrics sum = ArenaMetrics::aggregate({a, b});
    EXPECT_EQ(sum.outputTokens, 400);
    // 400 tokens over 5 seconds. The plain mean of the two speeds would be 75, so the longer
    // answer has to weigh more.
    EXPECT_DOUBLE_EQ(*sum.tokensPerSecond, 80.0);
    // The first-token time is a mean, (200 + 400) / 2, while the total time is a sum. The sample
    // without a load time doesn't pull the 900 down, and a single estimated sample marks the whole
    // result as estimated.
    EXPECT_DOUBLE_EQ(*sum.ttftMs, 300.0);
    EXPECT_DOUBLE_EQ(*sum.loadMs, 900.0);
    EXPECT_DOUBLE_EQ(*sum.totalMs, 5000.0);
    EXPECT_TRUE(sum.tokensEstimated);
    EXPECT_EQ(sum.stopReason, QStringLiteral("length"));

    // No sample with a speed: no speed.
    const ArenaMetrics slowless{.outputTokens = 4};
    EXPECT_FALSE(ArenaMetrics::aggregate({slowless, slowless}).tokensPerSecond.has_value());
}

TEST(ArenaMetricsText, FormatsAndJson)
{
    ArenaMetrics m;
    EXPECT_EQ(m.formattedTps(), QStringLiteral("—"));
    EXPECT_EQ(m.formattedTtft(), QStringLiteral("—"));
    EXPECT_EQ(m.formattedTokens(), QStringLiteral("—"));
    m = ArenaMetrics{
        .tokensPerSecond = 12.345, .ttftMs = 999.6, .loadMs = 2345, .outputTokens = 412, .tokensEstimated = true};
    EXPECT_EQ(m.formattedTps(), QStringLiteral("12.3 t/s"));
    // The unit follows the value before rounding: 999.6 is below a second, so it reads "1000 ms"
    // and not "1.00 s".
    EXPECT_EQ(m.formattedTtft(), QStringLiteral("1000 ms"));
    EXPECT_EQ(m.formattedLoad(), QStringLiteral("2.35 s"));
    EXPECT_EQ(m.formattedTokens(), QStringLiteral("412≈"));

    const nlohmann::ordered_json map = m.toJson();
    // Unset fields are written as null and not dropped, so the map has the same seven keys
    // whatever is known.
    ASSERT_EQ(map.size(), 7u);
    EXPECT_EQ(map.begin().key(), "tokensPerSecond");
    EXPECT_TRUE(map["stopReason"].is_null());
    EXPECT_EQ(ArenaMetrics::fromJson(map), m);
    // A fractional count is cut off, not rounded. A value of the wrong type, as in the next line,
    // is an error instead of being ignored.
    EXPECT_EQ(ArenaMetrics::fromJson(nlohmann::ordered_json{{"outputTokens", 12.9}}).outputTokens, 12);
    EXPECT_THROW(ArenaMetrics::fromJson(nlohmann::ordered_json{{"ttftMs", "fast"}}), JsonFormatError);
}
