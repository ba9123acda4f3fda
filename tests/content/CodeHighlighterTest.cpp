/*
 * Checks the two halves of CodeHighlighter: resolving a written language name to a grammar, and
 * turning source code into HTML with inline colour styles. The expectations look for fragments of
 * the HTML, so the markup around them may change freely.
 */
#include "widgets/content/CodeHighlighter.h"

#include <gtest/gtest.h>

namespace
{

TEST(CodeHighlighter, AliasesAndFallbacks)
{
    // An unknown name comes back as written ("foo" stays "foo"), so only hasGrammar tells whether
    // a grammar exists. An empty name becomes "plaintext".
    const std::pair<const char *, const char *> cases[] = {
        {"JS", "javascript"},          {"py", "python"},  {"shell", "bash"}, {"zsh", "bash"},
        {"objective-c", "objectivec"}, {"", "plaintext"}, {"Rust", "rust"},  {"foo", "foo"},
    };
    for (const auto &[written, grammar] : cases)
        EXPECT_EQ(CodeHighlighter::grammarFor(QString::fromLatin1(written)).toStdString(), grammar) << written;
    EXPECT_TRUE(CodeHighlighter::hasGrammar(u"JS"_qs));
    EXPECT_FALSE(CodeHighlighter::hasGrammar(u"foo"_qs));
}

TEST(CodeHighlighter, ColoursTokensInThePaletteOfTheTheme)
{
    const QString dark = CodeHighlighter::toHtml(u"const a = \"s\"; // note"_qs, u"js"_qs, true);
    EXPECT_TRUE(dark.contains(u"<span style=\"color:#C678DD;\">const</span>")) << dark.toStdString();
    EXPECT_TRUE(dark.contains(u"color:#5C6370;font-style:italic;"));
    // The last argument picks the palette: the keyword const is #C678DD with true and #A626A4 with
    // false.
    const QString light = CodeHighlighter::toHtml(u"const a = 1;"_qs, u"js"_qs, false);
    EXPECT_TRUE(light.contains(u"color:#A626A4")) << light.toStdString();
}

TEST(CodeHighlighter, CodeIsEscapedAndTabsExpanded)
{
    // A known grammar, an unknown name and no name at all must each escape the markup and replace
    // the tab with spaces.
    for (const char *language : {"html", "foo", ""}) {
        const QString html =
            CodeHighlighter::toHtml(u"<script>\talert(1)</script>"_qs, QString::fromLatin1(language), true);
        EXPECT_FALSE(html.contains(u"<script>")) << language;
        EXPECT_TRUE(html.contains(u"&lt;"));
        EXPECT_FALSE(html.contains(u'\t'));
        EXPECT_TRUE(html.contains(u"        ")) << html.toStdString();
    }
}

TEST(CodeHighlighter, StateCarriesAcrossLines)
{
    // The second line is inside the comment opened on the first.
    const QString html = CodeHighlighter::toHtml(u"/* start\nstill comment */ int x;"_qs, u"c"_qs, true);
    // The span must open directly before the second line's text, so the comment style is started
    // again there.
    EXPECT_TRUE(html.contains(u"<span style=\"color:#5C6370;font-style:italic;\">still comment")) << html.toStdString();
}

} // namespace
