/*
 * Checks the text-level handling of math in Markdown: rewriting other notations to dollar forms,
 * splitting out display formulas, finding inline ones and telling whether a text has math at all.
 * Each table row gives an input and the exact result. What the tables share is the question of
 * when a dollar sign is math, and when it is a price, prose, an escape or part of code.
 */
#include "widgets/content/MathMarkdown.h"

#include <gtest/gtest.h>

namespace
{

struct PrepareCase {
    const char *name;
    QString input;
    QString expected;
};

class MathPrepare : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P(MathPrepare, BringsNotationsToDollarFormsAndLeavesCodeAlone)
{
    // The whole output is compared, so a space or line break added or lost anywhere fails the
    // case.
    EXPECT_EQ(MathMarkdown::prepare(GetParam().input).toStdString(), GetParam().expected.toStdString());
}

// A single dollar before a digit is escaped as a price, so "$5 or $10" cannot pair up into a
// formula. A sup or sub tag takes just one character before it as its base: "mc" with a raised 2
// gives m$c^{2}$. An unclosed fence counts as code up to the end of the text, but a line indented
// by four spaces does not count as code here, so its price is escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MathPrepare,
    ::testing::Values(PrepareCase{"prices", u"It costs $5 or $10"_qs, u"It costs \\$5 or \\$10"_qs},
                      PrepareCase{"escapedPriceStays", u"a \\$5 b"_qs, u"a \\$5 b"_qs},
                      PrepareCase{"doubleDollarNotCurrency", u"$$1+1$$"_qs, u"$$1+1$$"_qs},
                      PrepareCase{"sup", u"x<sup>2</sup>"_qs, u"$x^{2}$"_qs},
                      PrepareCase{"subKeepsRest", u"H<sub>2</sub>O"_qs, u"$H_{2}$O"_qs},
                      PrepareCase{"oneBaseCharacter", u"E = mc<sup>2</sup>"_qs, u"E = m$c^{2}$"_qs},
                      PrepareCase{"trailingSpaceJoinsRun", u"x<sup>2</sup> + y"_qs, u"$x^{2}$+ y"_qs},
                      // A line break after the run is kept: the next paragraph must stay one.
                      PrepareCase{"lineBreakKept", u"x<sup>2</sup>\n\nNext"_qs, u"$x^{2}$\n\nNext"_qs},
                      PrepareCase{"parens", u"\\(x^2\\) and \\(y\\)"_qs, u"$x^2$ and $y$"_qs},
                      PrepareCase{"brackets", u"\\[ \\int f \\]"_qs, u"$$ \\int f $$"_qs},
                      PrepareCase{"bracketsAcrossLines", u"\\[\na\n\\]"_qs, u"$$\na\n$$"_qs},
                      PrepareCase{"codeSpanUntouched", u"Use `$5` and `\\(x\\)` here: $5"_qs,
                                  u"Use `$5` and `\\(x\\)` here: \\$5"_qs},
                      PrepareCase{"fencedCodeUntouched", u"```sh\necho $5 \\(x\\) a<sup>2</sup>\n```\n$5"_qs,
                                  u"```sh\necho $5 \\(x\\) a<sup>2</sup>\n```\n\\$5"_qs},
                      PrepareCase{"unclosedFenceUntouched", u"```\nprice $5"_qs, u"```\nprice $5"_qs},
                      PrepareCase{"firstLineIndentKept", u"    indented $5\nnext"_qs, u"    indented \\$5\nnext"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

struct SegmentCase {
    const char *name;
    QString input;
    // Pieces in text order; the flag is true for a display formula, whose content comes without
    // its dollars, and false for plain text.
    QList<std::pair<QString, bool>> segments;
};

class MathSegments : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(MathSegments, SplitsDisplayFormulasFromText)
{
    QList<std::pair<QString, bool>> got;
    for (const auto &s : MathMarkdown::extractBlockMath(GetParam().input))
        got.append({s.content, s.isDisplay});
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(got.size(), GetParam().segments.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first.toStdString(), GetParam().segments[i].first.toStdString()) << i;
        EXPECT_EQ(got[i].second, GetParam().segments[i].second) << i;
    }
}

// Text pieces keep their outer spaces, as "See " and " below" show. A blank pair yields no segment
// at all rather than an empty formula, so "$$ $$ hello" leaves just " hello".
INSTANTIATE_TEST_SUITE_P(Cases, MathSegments,
                         ::testing::Values(SegmentCase{"onlyFormula", u"$$E=mc^2$$"_qs, {{u"E=mc^2"_qs, true}}},
                                           SegmentCase{"textAround",
                                                       u"See $$a+b$$ below"_qs,
                                                       {{u"See "_qs, false}, {u"a+b"_qs, true}, {u" below"_qs, false}}},
                                           SegmentCase{"emptyPair", u"$$ $$ hello"_qs, {{u" hello"_qs, false}}},
                                           SegmentCase{"noMath", u"plain"_qs, {{u"plain"_qs, false}}},
                                           // Double dollars inside fenced code are code, not a formula.
                                           SegmentCase{
                                               "fenced", u"```\n$$x$$\n```"_qs, {{u"```\n$$x$$\n```"_qs, false}}},
                                           SegmentCase{"unclosedStaysText", u"a $$ b"_qs, {{u"a $$ b"_qs, false}}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct InlineCase {
    const char *name;
    QString input;
    // The formulas expected in order, without dollars; an empty list means that every candidate is
    // declined.
    QStringList tex;
};

class InlineMath : public ::testing::TestWithParam<InlineCase>
{
};

TEST_P(InlineMath, FindsFormulasAndDeclinesProse)
{
    QStringList got;
    // Only the TeX is compared, not where in the input each match was found.
    for (const auto &m : MathMarkdown::findInlineMath(GetParam().input))
        got.append(m.tex);
    EXPECT_EQ(got, GetParam().tex);
}

// Spaces alone do not make prose: "a b c" is accepted as single letters, while "the total cost" is
// declined. A formula may begin right after a code span but not reach across one. In afterDeclined
// the second dollar first closes "a big long thing", which is declined, and then opens "$x$".
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineMath,
    ::testing::Values(InlineCase{"singleLetters", u"$a b c$"_qs, {u"a b c"_qs}},
                      InlineCase{"prose", u"$the total cost$"_qs, {}}, InlineCase{"blank", u"$ $"_qs, {}},
                      InlineCase{"escaped", u"\\$5 and \\$6"_qs, {}}, InlineCase{"noLineBreak", u"$a\nb$"_qs, {}},
                      InlineCase{"twoFormulas", u"$x$ and $y^2$"_qs, {u"x"_qs, u"y^2"_qs}},
                      InlineCase{"inCodeSpan", u"`$x$` $y$"_qs, {u"y"_qs}},
                      InlineCase{"betweenManyCodeSpans", u"`a` $x$ `b` `c$` $y$ `$z$`"_qs, {u"x"_qs, u"y"_qs}},
                      InlineCase{"acrossACodeSpan", u"$a `b` c$"_qs, {}},
                      InlineCase{"rightAfterACodeSpan", u"`x`$y$"_qs, {u"y"_qs}},
                      InlineCase{"afterAFenceAndASpan", u"```\n$a$\n```\n`b` $c$"_qs, {u"c"_qs}},
                      // A declined candidate gives its closing dollar a new chance.
                      InlineCase{"afterDeclined", u"$a big long thing$x$"_qs, {u"x"_qs}}),
    [](const auto &info) { return std::string(info.param.name); });

// Either dollar form is enough for a yes. The two refusals matter as much: an escaped price or
// dollars inside a code span must not make plain text count as math.
TEST(MathMarkdown, ContainsMathIgnoresCodeAndEscapes)
{
    EXPECT_TRUE(MathMarkdown::containsMath(u"a $x$"_qs));
    EXPECT_TRUE(MathMarkdown::containsMath(u"$$x$$"_qs));
    EXPECT_FALSE(MathMarkdown::containsMath(u"a \\$5"_qs));
    EXPECT_FALSE(MathMarkdown::containsMath(u"`$x$`"_qs));
}

} // namespace
