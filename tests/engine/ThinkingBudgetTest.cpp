/*
 * Checks the decision to ask again with less reasoning when a model has spent its output tokens on
 * thinking and left the reply empty. One function decides from the reply, the limit and the usage
 * report whether to retry, another picks the effort for that retry, and the last test covers the
 * small readers of usage values.
 */
#include "providers/chat/ThinkingBudget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// "reasoning" is the effort the request was sent with, and "retry" the expected decision. The
// usage is a JSON object written as pairs; json() is null and stands for a reply without a usage
// report.
struct BudgetRetryCase {
    const char *name;
    bool replyEmpty;
    bool hasReasoning;
    qint64 limit;
    const char *reasoning;
    json usage;
    bool retry;
};

TEST(ThinkingBudget, ShouldRetryTable)
{
    // With a limit of 1000, 765 reasoning tokens of 900 are exactly 85 percent, and 900 is exactly
    // 90 percent of the limit, so both just pass; 764 or a total of 899 does not. A length stop
    // makes these shares unnecessary, even at limit zero, but not the sign of reasoning or the
    // high effort.
    const std::vector<BudgetRetryCase> cases = {
        {"medium never retries", true, true, 1000, "medium", {{"stop_reason", "length"}}, false},
        {"no reasoning evidence",
         true,
         false,
         1000,
         "high",
         {{"reasoning_output_tokens", 0}, {"finish_reason", "length"}},
         false},
        {"length stop is enough", true, true, 1000, "high", {{"stop_reason", "hit max_tokens"}}, true},
        {"exact thresholds",
         true,
         false,
         1000,
         "on",
         {{"reasoning_output_tokens", 765}, {"total_output_tokens", 900}},
         true},
        {"reasoning one short",
         true,
         false,
         1000,
         "on",
         {{"reasoning_output_tokens", 764}, {"total_output_tokens", 900}},
         false},
        {"total below limit share",
         true,
         false,
         1000,
         "true",
         {{"reasoning_output_tokens", 899}, {"total_output_tokens", 899}},
         false},
        {"completion tokens fallback",
         true,
         false,
         1000,
         "high",
         {{"reasoning_output_tokens", 950.7}, {"completion_tokens", 1000}},
         true},
        {"limit zero without length stop",
         true,
         true,
         0,
         "high",
         {{"reasoning_output_tokens", 900}, {"total_output_tokens", 900}},
         false},
        {"limit zero with length stop", true, true, 0, "high", {{"finish_reason", "length"}}, true},
        {"non-empty reply", false, true, 1000, "high", {{"stop_reason", "length"}}, false},
        {"no usage", true, true, 1000, "high", json(), false},
        {"string counts are missing",
         true,
         false,
         1000,
         "high",
         {{"reasoning_output_tokens", "900"}, {"total_output_tokens", 900}},
         false},
        {"null stop reason falls back",
         true,
         true,
         1000,
         "high",
         {{"stop_reason", nullptr}, {"finish_reason", "length"}},
         true},
    };
    for (const BudgetRetryCase &c : cases) {
        EXPECT_EQ(ThinkingBudget::shouldRetryWithLowEffort(c.replyEmpty, c.hasReasoning, c.limit,
                                                           QString::fromLatin1(c.reasoning), c.usage),
                  c.retry)
            << c.name;
    }
}

TEST(ThinkingBudget, RetryEffort)
{
    // No list at all gives "low", while an empty list offers nothing to retry with. "low" is
    // preferred to "off" when both are offered, and a medium effort gets no retry.
    const QString on = QStringLiteral("on");
    EXPECT_EQ(ThinkingBudget::retryEffort(on, QStringList{QStringLiteral("off"), QStringLiteral("on")}),
              QStringLiteral("off"));
    EXPECT_EQ(ThinkingBudget::retryEffort(on, QStringList{}), std::nullopt);
    EXPECT_EQ(ThinkingBudget::retryEffort(on, QStringList{QStringLiteral("medium"), QStringLiteral("high")}),
              std::nullopt);
    EXPECT_EQ(ThinkingBudget::retryEffort(on, std::nullopt), QStringLiteral("low"));
    EXPECT_EQ(
        ThinkingBudget::retryEffort(QStringLiteral("high"), QStringList{QStringLiteral("low"), QStringLiteral("off")}),
        QStringLiteral("low"));
    EXPECT_EQ(ThinkingBudget::retryEffort(QStringLiteral("medium"), std::nullopt), std::nullopt);
}

TEST(ThinkingBudget, Helpers)
{
    // Fractions are cut towards zero, so -3.5 gives -3 and not -4. A number in a string counts as
    // missing.
    EXPECT_EQ(ThinkingBudget::_asInt(json(12.9)), 12);
    EXPECT_EQ(ThinkingBudget::_asInt(json(-3.5)), -3);
    EXPECT_EQ(ThinkingBudget::_asInt(json("7")), std::nullopt);
    EXPECT_FALSE(ThinkingBudget::_isLengthStop(json()));
    // A reason in capitals is recognised too; a plain "stop" is a normal end.
    EXPECT_TRUE(ThinkingBudget::_isLengthStop(json("MAX_OUTPUT_REACHED")));
    EXPECT_FALSE(ThinkingBudget::_isLengthStop(json("stop")));
}

} // namespace
