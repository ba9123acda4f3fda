/*
 * Checks the text rules for the bracketed mood tags a persona's reply can carry. Raw labels are
 * reduced to a known label; extraction uses that to split a reply into its text and a mood, while
 * the display variant hides tags and returns text alone. The later tests cover the reminder that
 * asks for a tag and the choice of a picture for a mood, including what happens when no picture
 * fits.
 */
#include "utils/ExpressionTags.h"

#include <gtest/gtest.h>

namespace
{

using S = QString;

TEST(ExpressionTags, NormalizeLabels)
{
    // Spaces, case and a trailing variant number do not count, and aliases map to the known label:
    // `  Happy ` gives `joy`, as does `joy-01`. The label must match as a whole, so `Very Happy`
    // gives none.
    const std::pair<S, std::optional<S>> cases[] = {
        {u"joy"_qs, u"joy"_qs},
        {u"  Happy "_qs, u"joy"_qs},
        {u"joy_2"_qs, u"joy"_qs},
        {u"joy-01"_qs, u"joy"_qs},
        {u"joy 3"_qs, u"joy"_qs},
        {u"joy.2"_qs, u"joy"_qs},
        {u"joy2"_qs, u"joy"_qs},
        {u"Very Happy"_qs, {}},
        {u""_qs, {}},
        {u"   "_qs, {}},
        {u"42"_qs, {}},
        {u"calm"_qs, u"neutral"_qs},
        {u"thinking"_qs, u"realization"_qs},
        {u"blushing"_qs, u"embarrassment"_qs},
        {u"joyé"_qs, u"joy"_qs},
    };
    for (const auto &[raw, want] : cases)
        EXPECT_EQ(ExpressionTags::normalizeExpressionLabel(raw), want) << raw.toStdString();
    // Adding or removing an alias means changing this count too.
    EXPECT_EQ(ExpressionTags::aliases().size(), 32);
}

TEST(ExpressionTags, Extraction)
{
    struct Case {
        S text;
        S want;
        std::optional<S> label;
    };
    // The first tag with a known label wins, yet unknown ones are removed as well: `xyz` is
    // skipped and `sad` gives `sadness`. Taking out a tag leaves the spaces on both its sides,
    // hence the two in `a  b`. Text holding `[EXPRESSION` comes back trimmed even if no tag is
    // removed; other text keeps its outer spaces.
    const Case cases[] = {
        {u"[expression: Happy] Hello!"_qs, u"Hello!"_qs, u"joy"_qs},
        {u"[EXPRESSION:sadness]Hi"_qs, u"Hi"_qs, u"sadness"_qs},
        {u"[EXPRESSION: joy_2]"_qs, u""_qs, u"joy"_qs},
        {u"[EXPRESSION: Joy-01]"_qs, u""_qs, u"joy"_qs},
        {u"[EXPRESSION: very happy] ok"_qs, u"ok"_qs, {}},
        {u"[EXPRESSION: xyz] [EXPRESSION: sad] text"_qs, u"text"_qs, u"sadness"_qs},
        {u"[EXPRESSION: anger] a [EXPRESSION: joy] b"_qs, u"a  b"_qs, u"anger"_qs},
        {u"  [EXPRESSION : joy]  "_qs, u"[EXPRESSION : joy]"_qs, {}},
        {u" [ EXPRESSION: joy] "_qs, u" [ EXPRESSION: joy] "_qs, {}},
        {u"[EXPRESSION: jo\ny] x"_qs, u"[EXPRESSION: jo\ny] x"_qs, {}},
        {u"Hello [EXPRESSION: jo"_qs, u"Hello"_qs, {}},
        {u"  plain reply  "_qs, u"  plain reply  "_qs, {}},
        // The cut-off tag must reach the end of the whole text, not of a line.
        {u"[EXPRESSION: jo\nmore"_qs, u"[EXPRESSION: jo\nmore"_qs, {}},
        {u"Hi [EXPRESSION: jo\n"_qs, u"Hi [EXPRESSION: jo"_qs, {}},
    };
    for (const auto &c : cases) {
        const ExpressionTagResult r = ExpressionTags::extractExpressionTag(c.text);
        EXPECT_EQ(r.text, c.want) << c.text.toStdString();
        EXPECT_EQ(r.expression, c.label) << c.text.toStdString();
    }
    // A label of 41 letters is too long to count as a tag, so the text comes back whole.
    const S tooLong = u"[EXPRESSION: "_qs + S(41, QLatin1Char('a')) + u"] x"_qs;
    EXPECT_EQ(ExpressionTags::extractExpressionTag(tooLong).text, tooLong);
}

TEST(ExpressionTags, StripForDisplay)
{
    // A text that is only the start of a tag so far shows as nothing, even a lone `[`. Unlike
    // extraction, this keeps the space after `Hi`.
    const std::pair<S, S> cases[] = {
        {u"["_qs, u""_qs},
        {u"  [EXPRESS"_qs, u""_qs},
        {u"[EXPRESSION: jo"_qs, u""_qs},
        {u"[EXPRESSION: joy] Hi "_qs, u"Hi "_qs},
        {u"[Note] x"_qs, u"[Note] x"_qs},
        {u"  no bracket "_qs, u"  no bracket "_qs},
        {u"line one\n[EXPRESSION: jo\nline three"_qs, u"line one\n[EXPRESSION: jo\nline three"_qs},
        {u"Hi [EXPRESSION: jo\n"_qs, u"Hi [EXPRESSION: jo\n"_qs},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(ExpressionTags::stripExpressionTagsForDisplay(in), want) << in.toStdString();
}

TEST(ExpressionTags, TurnReminderListsSixLabelsAndIsAddedOnce)
{
    const QStringList two = {u"joy"_qs, u"neutral"_qs};
    EXPECT_EQ(ExpressionTags::expressionTurnReminder(two),
              u"\n\n[EXPRESSION_INSTRUCTION] Begin your reply with [EXPRESSION: joy|neutral|\u2026]. Do not mention "
              "the tag."_qs);
    // Eight labels go in, but the reminder names the first six before the ellipsis.
    const QStringList eight = ExpressionTags::labels().mid(0, 8);
    EXPECT_TRUE(ExpressionTags::expressionTurnReminder(eight).contains(
        u"admiration|amusement|anger|annoyance|approval|caring|\u2026]"_qs));
    // Appending to a text that already ends in the reminder must change nothing.
    const S once = ExpressionTags::appendExpressionTurnReminder(u"hi"_qs, two);
    EXPECT_EQ(ExpressionTags::appendExpressionTurnReminder(once, two), once);
    EXPECT_EQ(ExpressionTags::appendExpressionTurnReminder(u"hi"_qs, QStringList()), u"hi"_qs);
    EXPECT_EQ(ExpressionTags::appendExpressionTurnReminder(u"hi"_qs, std::nullopt), u"hi"_qs);
}

TEST(ExpressionTags, SpriteLookupFallsBackToNeutralThenFirstAdded)
{
    using Map = ExpressionTags::SpriteMap;
    const Map withNeutral = {{u"joy"_qs, u"j.png"_qs}, {u"neutral"_qs, u"n.png"_qs}};
    EXPECT_EQ(ExpressionTags::spriteForExpression(withNeutral, u"anger"_qs), u"n.png"_qs);
    EXPECT_EQ(ExpressionTags::spriteForExpression(withNeutral, u"joy"_qs), u"j.png"_qs);
    const Map noNeutral = {{u"joy"_qs, u"j.png"_qs}, {u"sadness"_qs, u"s.png"_qs}};
    EXPECT_EQ(ExpressionTags::spriteForExpression(noNeutral, u"anger"_qs), u"j.png"_qs);
    EXPECT_EQ(ExpressionTags::spriteForExpression(noNeutral, std::nullopt), u"j.png"_qs);
    EXPECT_EQ(ExpressionTags::spriteForExpression(Map(), u"joy"_qs), std::nullopt);
    EXPECT_EQ(ExpressionTags::spriteForExpression(std::nullopt, u"joy"_qs), std::nullopt);
    // Keys are matched exactly as stored, so `Joy` does not count as `joy` and only `neutral` is
    // left.
    EXPECT_EQ(ExpressionTags::expressionLabelsForSprites(Map{{u"Joy"_qs, u"a"_qs}, {u"custom"_qs, u"b"_qs}}),
              QStringList{u"neutral"_qs});
}

} // namespace
