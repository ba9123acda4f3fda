/*
 * Pins down how a chat history is made to fit a token budget, judged by text length alone. A table
 * of cases feeds a summary, a budget, a mode and a list of turns to ContextFit::fit and compares
 * the complete list that comes back, so order, roles and cut marks all count. Further tests cover
 * the token estimate, the cut of a single turn, and the text form that carries history inside one
 * input string. The tests share no state and can run in any order.
 */
#include "utils/ContextFit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

ContextTurn user(const QString &text)
{
    return {QStringLiteral("user"), text};
}
ContextTurn assistant(const QString &text)
{
    return {QStringLiteral("assistant"), text};
}

TEST(ContextFit, EstimatesFourUnitsPerToken)
{
    EXPECT_EQ(ContextFit::estimateTokens(QString()), 0);
    EXPECT_EQ(ContextFit::estimateTokens(QStringLiteral("a")), 1);
    EXPECT_EQ(ContextFit::estimateTokens(QStringLiteral("123456789")), 3);
}

struct FitCase {
    const char *name;
    // nullopt means no summary. That matters in off mode: without one the budget is ignored, with
    // one the history is rolled.
    std::optional<QString> summary;
    int budget;
    ContextFitMode mode;
    QList<ContextTurn> turns;
    QList<ContextTurn> expected;
};

TEST(ContextFit, FitsTheHistoryByMode)
{
    const QString t8 = QStringLiteral("12345678"); // 2 tokens
    const QList<ContextTurn> four = {user(QStringLiteral("u1") + t8), assistant(QStringLiteral("a1") + t8),
                                     user(QStringLiteral("u2") + t8), assistant(QStringLiteral("a2") + t8)};
    // Each turn in four has 10 units, so 3 tokens: a budget of 6 holds the last two, and a budget
    // of 4 holds the one-token summary plus the last. A cut keeps four units per token and adds
    // the ellipsis on top. The first cut-middle row costs 2+5+4+4 = 15 against 10, and dropping
    // the 5 meets it exactly. In the last row both turns stay whole at 1+2 tokens, above the
    // budget of 1.
    const std::vector<FitCase> cases = {
        {"everything fits", std::nullopt, 100, ContextFitMode::roll, four, four},
        {"off without a summary sends everything", std::nullopt, 3, ContextFitMode::off, four, four},
        {"off with a summary rolls",
         QStringLiteral("S"),
         4,
         ContextFitMode::off,
         four,
         {{QStringLiteral("summary"), QStringLiteral("S")}, four[3]}},
        {"a zero budget keeps only the summary, untrimmed",
         QStringLiteral("  long summary text  "),
         0,
         ContextFitMode::roll,
         four,
         {{QStringLiteral("summary"), QStringLiteral("long summary text")}}},
        {"roll keeps the newest turns", std::nullopt, 6, ContextFitMode::roll, four, {four[2], four[3]}},
        {"roll cuts a summary larger than the budget",
         QStringLiteral("abcdefghijkl"),
         2,
         ContextFitMode::roll,
         four,
         {{QStringLiteral("summary"), QStringLiteral("abcdefgh…")}}},
        {"roll cuts a newest turn that alone is too large",
         std::nullopt,
         1,
         ContextFitMode::roll,
         {user(QStringLiteral("old")), assistant(QStringLiteral("abcdefghij"))},
         {assistant(QStringLiteral("abcd…"))}},
        {"cut middle keeps the oldest and the newest",
         std::nullopt,
         10,
         ContextFitMode::cutMiddle,
         {user(QStringLiteral("aaaaaaaa")), assistant(QStringLiteral("bbbbbbbbbbbbbbbbbbbb")),
          user(QStringLiteral("cccccccccccccccc")), assistant(QStringLiteral("dddddddddddddddd"))},
         {user(QStringLiteral("aaaaaaaa")), user(QStringLiteral("cccccccccccccccc")),
          assistant(QStringLiteral("dddddddddddddddd"))}},
        {"cut middle with a budget of one keeps the newest turn whole",
         std::nullopt,
         1,
         ContextFitMode::cutMiddle,
         {user(QStringLiteral("aaaa")), user(QStringLiteral("bbbbbbbb"))},
         {user(QStringLiteral("aaaa")), user(QStringLiteral("bbbbbbbb"))}},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContextFit::fit(c.summary, c.budget, c.mode, c.turns), c.expected);
    }
}

TEST(ContextFit, CutsOnWholeCharactersSoTheRequestEncodes)
{
    // Emoji are two UTF-16 units; a cut between them would leave a lone
    // surrogate that makes the JSON encoder of the request throw.
    QString text;
    // 120 units make 30 tokens, so every budget below 20 forces a cut. Every third budget lands
    // inside an emoji: 2 tokens end after 8 units, between the halves at indexes 7 and 8.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("a😀");
    for (int tokens = 0; tokens < 20; ++tokens) {
        SCOPED_TRACE(tokens);
        const ContextTurn cut = ContextFit::_truncate(user(text), tokens);
        EXPECT_TRUE(cut.text.endsWith(QStringLiteral("…")));
        nlohmann::ordered_json body{{"input", cut.text.toStdString()}};
        EXPECT_NO_THROW((void)body.dump());
        // Checked on the QString itself, so a lone half shows up here whatever the conversion to
        // UTF-8 makes of it.
        EXPECT_TRUE(cut.text.isValidUtf16());
    }
    EXPECT_EQ(ContextFit::_truncate(user(QStringLiteral("abc")), 0).text, QStringLiteral("…"));
}

TEST(ContextFit, StatefulInputCarriesTheHistoryBeforeTheNewText)
{
    // With no history the new text goes out bare, without markers or a role label.
    EXPECT_EQ(ContextFit::formatForStatefulInput({}, QStringLiteral("Hi")), QStringLiteral("Hi"));
    EXPECT_EQ(ContextFit::formatForStatefulInput({user(QStringLiteral("Q")), assistant(QStringLiteral("A"))},
                                                 QStringLiteral("Next")),
              QStringLiteral("[Previous conversation context — continue from here]\n\nUser: Q\n\nAssistant: A\n\n"
                             "[End of previous context]\n\nUser: Next"));
    // A summary brings its own opening and closing lines, yet the general closing marker still
    // follows it.
    EXPECT_EQ(
        ContextFit::formatForStatefulInput({{QStringLiteral("summary"), QStringLiteral("S")}}, QStringLiteral("N")),
        QStringLiteral("[Conversation summary — continue from here]\n\nS\n\n[End of summary]\n\n"
                       "[End of previous context]\n\nUser: N"));
}

} // namespace
