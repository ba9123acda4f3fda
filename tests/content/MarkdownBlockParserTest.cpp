/*
 * Feeds Markdown strings to the parser and checks the blocks and rich text that come back. Block
 * structure is compared as one line of text per input, built from each block's kind, nesting,
 * marker and content, so a table row can state the whole expected result. A second table looks for
 * strings that must and must not occur in the first block's HTML, where reply text could turn into
 * live markup. The single tests at the end cover table cells, the link filter and a long input.
 */
#include "widgets/content/MarkdownBlockParser.h"

#include <gtest/gtest.h>

namespace
{

// Parses with a default ContentStyle; the colours and sizes in the expected HTML are those that
// come out with it.
QList<ContentBlock> blocksOf(const QString &markdown)
{
    return MarkdownBlockParser::parse(markdown, ContentStyle{}).blocks;
}

// A compact picture of the blocks: kind letter, marker/level/language and the
// visible text, so table rows stay short.
QString describe(const QList<ContentBlock> &blocks)
{
    QStringList out;
    for (const auto &b : blocks) {
        // Indexed by the numeric value of kind, so the letters must stay in the order of
        // ContentBlock's kinds. A kind valued 8 or more needs its own letter here, or the lookup
        // runs past the array.
        static const char *kinds[] = {"P", "H", "L", "T", "C", "M", "R", "I"};
        QString d = QLatin1String(kinds[b.kind]);
        if (b.kind == ContentBlock::Heading) d += QString::number(b.level);
        // Zero indent, zero quote level and an empty marker print nothing, so an expected string
        // without them also checks that they are unset. A bullet with indent 1, marker ◦ and html
        // "b" prints as L>1[◦]:b.
        if (b.indent) d += u'>' + QString::number(b.indent);
        if (b.quoteLevel) d += u'q' + QString::number(b.quoteLevel);
        if (!b.marker.isEmpty()) d += u'[' + b.marker + u']';
        // The parentheses appear even when the language is empty, so a fence without one shows as
        // C() followed by its code.
        if (b.kind == ContentBlock::Code)
            d += u'(' + b.language + u')' + b.text;
        else if (b.kind == ContentBlock::Math || b.kind == ContentBlock::Image)
            d += u':' + b.text;
        else if (!b.html.isEmpty())
            d += u':' + b.html;
        out.append(d);
    }
    return out.join(QStringLiteral(" | "));
}

// The name becomes the suffix of the generated test's name, so it must be unique within its table
// and hold only letters, digits and underscores.
struct BlockCase {
    const char *name;
    QString markdown;
    QString expected;
};

class MarkdownBlocks : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(MarkdownBlocks, ParsesIntoTypedBlocks)
{
    EXPECT_EQ(describe(blocksOf(GetParam().markdown)).toStdString(), GetParam().expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Gfm, MarkdownBlocks,
    ::testing::Values(
        BlockCase{"paragraphEmphasis", u"a *b* **c** ~~d~~"_qs,
                  u"P:a <i>b</i> <b>c</b> <s><span style=\"color: #99202020;\">d</span></s>"_qs},
        BlockCase{"headings", u"# One\n### Three"_qs, u"H1:One | H3:Three"_qs},
        BlockCase{"rule", u"a\n\n---\n\nb"_qs, u"P:a | R | P:b"_qs},
        BlockCase{"nestedLists", u"- a\n  - b\n1. c\n2. d"_qs, u"L[•]:a | L>1[◦]:b | L[1.]:c | L[2.]:d"_qs},
        BlockCase{"orderedStart", u"3) x"_qs, u"L[3)]:x"_qs},
        BlockCase{"taskList", u"- [ ] todo\n- [x] done"_qs, u"L[☐]:todo | L[☑]:done"_qs},
        BlockCase{"codeInList", u"1. Run:\n\n   ```sh\n   ls\n   ```\n2. Done"_qs,
                  u"L[1.]:Run: | C>1(sh)ls | L[2.]:Done"_qs},
        BlockCase{"quote", u"> quoted\n> > deeper"_qs, u"Pq1:quoted | Pq2:deeper"_qs},
        BlockCase{"fenceWithLanguage", u"```js\nlet a = 1;\n```"_qs, u"C(js)let a = 1;"_qs},
        BlockCase{"fenceWithoutLanguage", u"```\none line\n```"_qs, u"C()one line"_qs},
        // The language is the info string's first word, whatever blank ends it.
        BlockCase{"fenceLanguageEndsAtATab", u"```<img\tsrc=http://127.0.0.1/x.png>\nx\n```"_qs, u"C(<img)x"_qs},
        BlockCase{"fenceLanguageWithAttributes", u"```python {linenos}\nx\n```"_qs, u"C(python)x"_qs},
        // Blank lines around the code go, the first line's indentation stays.
        BlockCase{"codeKeepsIndent", u"```py\n\n    indented()\nx\n\n```"_qs, u"C(py)    indented()\nx"_qs},
        BlockCase{"unterminatedFence", u"text\n\n```py\nprint(1)"_qs, u"P:text | C(py)print(1)"_qs},
        BlockCase{"imageOnly", u"![a cat](images/cat.png)"_qs, u"I:images/cat.png"_qs},
        BlockCase{"displayMath", u"See $$a+b$$ below"_qs, u"P:See | M:a+b | P:below"_qs},
        BlockCase{"inlineMath", u"Area $\\pi r^2$ here"_qs, u"P:Area \uE0000\uE001 here"_qs},
        BlockCase{
            "dollarInCodeSpan", u"`$x$` costs $5"_qs,
            u"P:<code style=\"font-family: monospace; font-size: 14px; background-color: #eeeeee;\">$x$</code> costs $5"_qs},
        BlockCase{"emoji", u":rocket: :Rocket:"_qs, u"P:🚀 :Rocket:"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

struct SafetyCase {
    const char *name;
    QString markdown;
    QString mustContain;
    QString mustNotContain;
};

class MarkdownSafety : public ::testing::TestWithParam<SafetyCase>
{
};

TEST_P(MarkdownSafety, ReplyTextNeverBecomesMarkup)
{
    // value(0) gives a default block when nothing was parsed, so an empty result fails the first
    // check below instead of reading out of range.
    const QString html = blocksOf(GetParam().markdown).value(0).html;
    // The absence check alone would pass on empty html. This one proves that the text survived, as
    // with the javascript link, whose label "click" stays while its href goes.
    EXPECT_TRUE(html.contains(GetParam().mustContain)) << html.toStdString();
    EXPECT_FALSE(html.contains(GetParam().mustNotContain)) << html.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownSafety,
    ::testing::Values(
        SafetyCase{"httpLink", u"[site](https://example.com/a?b=1&c=2)"_qs,
                   u"<a href=\"https://example.com/a?b=1&amp;c=2\""_qs, u"javascript"_qs},
        SafetyCase{"mailto", u"[me](mailto:a@example.com)"_qs, u"href=\"mailto:a@example.com\""_qs, u"<img"_qs},
        SafetyCase{"javascriptLinkIsText", u"[click](javascript:alert(1))"_qs, u"click"_qs, u"href"_qs},
        SafetyCase{"fileLinkIsText", u"[f](file:///etc/passwd)"_qs, u"f"_qs, u"href"_qs},
        SafetyCase{"autolink", u"see www.example.com now"_qs, u"href=\"http://www.example.com\""_qs, u"<script"_qs},
        SafetyCase{"inlineHtmlEscaped", u"a <img src=x onerror=y> b"_qs, u"&lt;img src=x onerror=y&gt;"_qs, u"<img"_qs},
        SafetyCase{"htmlBlockEscaped", u"<script>alert(1)</script>"_qs, u"&lt;script&gt;"_qs, u"<script"_qs},
        SafetyCase{"allowedInlineTags", u"a<br>b <b>c</b>"_qs, u"a<br/>b <b>c</b>"_qs, u"&lt;b&gt;"_qs},
        SafetyCase{"remoteImageNotFetched", u"x ![pic](https://example.com/p.png) y"_qs, u"🖼 pic"_qs, u"<img"_qs},
        SafetyCase{"textEscaped", u"1 < 2 & 3 > \"q\""_qs, u"1 &lt; 2 &amp; 3 &gt; &quot;q&quot;"_qs, u"< 2"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MarkdownBlockParser, TableKeepsInlineCodeAndMathInCells)
{
    // Both cells hold a pipe that must not split them: in the code span it is escaped with a
    // backslash, in the formula it stands bare.
    const auto blocks = blocksOf(u"| a | `b\\|c` |\n|:-|-:|\n| $x|y$ | 2 |"_qs);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].kind, ContentBlock::Table);
    // The header cell is expected centred although ":-" marks its column as left; the body cell
    // below follows its column's "-:".
    EXPECT_TRUE(blocks[0].html.contains(u"<th align=\"center\">a</th>")) << blocks[0].html.toStdString();
    EXPECT_TRUE(blocks[0].html.contains(u"<td align=\"right\">2</td>")) << blocks[0].html.toStdString();
    // The TeX of a formula is kept in this list, without its dollars.
    EXPECT_EQ(blocks[0].formulas, QStringList{u"x|y"_qs});
}

TEST(MarkdownBlockParser, OnlyWebAndMailLinksOpen)
{
    for (const char *ok : {"http://a.example", "https://a.example/x", "mailto:x@y.z"})
        EXPECT_TRUE(MarkdownBlockParser::isOpenableLink(QString::fromLatin1(ok))) << ok;
    for (const char *no : {"javascript:alert(1)", "file:///etc/passwd", "ftp://a.example", "a.html", "https://",
                           "data:text/html,x", "mailto:"})
        EXPECT_FALSE(MarkdownBlockParser::isOpenableLink(QString::fromLatin1(no))) << no;
}

TEST(MarkdownBlockParser, ParsesOneMegabyteWithoutLosingBlocks)
{
    QString text;
    int paragraphs = 0;
    while (text.size() < 1024 * 1024) {
        text += u"Paragraph with **bold**, `code` and $x_"_qs + QString::number(paragraphs) + u"$.\n\n"_qs;
        ++paragraphs;
    }
    const auto result = MarkdownBlockParser::parse(text, ContentStyle{});
    // The blank line after each paragraph makes it a block of its own, so a lost or merged block
    // changes the count.
    EXPECT_EQ(result.blocks.size(), paragraphs);
    // Numbering starts at 0 and the counter is raised after use, so the last paragraph holds x_
    // with the count minus one.
    EXPECT_EQ(result.blocks.last().formulas, QStringList{u"x_"_qs + QString::number(paragraphs - 1)});
}

} // namespace
