/*
 * Checks PDF export at two levels: the text helpers are run directly against tables of inputs and
 * results, and whole documents are built by ExportService and opened again with poppler. The
 * document tests take one path, in which buildPdf waits for the bytes, loadPdf parses them, and
 * the page is then read back as text or rendered to pixels. Rendering is done at 72 dpi, where one
 * pixel is one PDF point, so margins and picture sizes given in points can be asserted straight
 * from pixel coordinates.
 */
#include "ExportTestEnv.h"

#include "services/export/ExportService.h"
#include "services/export/GlyphCoverage.h"
#include "services/export/PdfFontData.h"
#include "services/export/PdfText.h"

#include <QDir>
#include <QImage>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-font.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>

namespace
{

// Poppler hands the page over as a raw pointer, so the unique_ptr must own it. The UTF-8 bytes
// come as a vector without a terminating zero, which is why the length is passed along.
QString pageText(poppler::document &doc, int index)
{
    std::unique_ptr<poppler::page> page(doc.create_page(index));
    const poppler::byte_array utf8 = page->text().to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Poppler answers bytes it cannot parse with a null pointer, so a null result here means that the
// export produced no valid PDF.
std::unique_ptr<poppler::document> loadPdf(const QByteArray &bytes)
{
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
}

// The service is a local object, so the bytes are awaited here, before it goes out of scope, and
// callers get a finished array.
QByteArray buildPdf(const ChatConversation &conversation, const QList<ChatMessage> &messages)
{
    ExportService service;
    return TestUtil::await(service.buildPdfBytes(conversation, messages));
}

// A font of one cmap table whose format-4 subtable maps A to C, a (through the
// glyph array) and not b (glyph 0).
QByteArray tinyFormat4Font()
{
    // The layout is 12 bytes of offset table, a 16-byte table record and then, at 28, a 12-byte
    // cmap header with its one record. The subtable therefore starts at byte 40 of the font and is
    // 44 bytes long, the length it states for itself. Adding or removing a field shifts these
    // offsets, and the numbers written below must follow.
    QByteArray f;
    // Font files are big-endian, so the high byte goes first. The masks also let a value such as
    // 0xFFC0 pass through the int parameter unchanged.
    const auto u16 = [&f](int v) { f.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF)); };
    const auto u32 = [&](quint32 v) {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    };
    u32(0x00010000);
    u16(1);
    u16(16);
    u16(0);
    u16(0); // offset table, one table
    u32(0x636D6170);
    u32(0);
    u32(28);
    u32(0); // "cmap" at 28
    u16(0);
    u16(1);
    u16(3);
    u16(1);
    u32(12); // cmap header, record (3, 1) at 12
    u16(4);
    u16(44);
    u16(0);
    // Format 4 stores twice the segment count, so 6 announces three segments and each array below
    // has three entries.
    u16(6);
    u16(0);
    u16(0);
    u16(0); // format 4, three segments
    u16('C');
    u16('b');
    u16(0xFFFF);
    u16(0); // end codes, pad
    u16('A');
    u16('a');
    u16(0xFFFF); // start codes
    // Deltas are added modulo 65536, so 0xFFC0 acts as -64: 'A' (65) becomes glyph 1, B glyph 2
    // and C glyph 3. The last segment's delta of 1 turns 0xFFFF into glyph 0, the missing glyph.
    u16(0xFFC0);
    u16(0);
    u16(1); // deltas
    u16(0);
    // A range offset counts bytes from its own position. Four bytes on from the second entry skips
    // that entry and the third, and lands on the first word of the glyph array: a reads 5 there
    // and b reads the 0 after it.
    u16(4);
    u16(0); // range offsets
    u16(5);
    u16(0); // glyph array
    return f;
}

} // namespace

using PdfExport = ExportTest;

TEST_F(PdfExport, CoverageIsReadFromTheCharacterMap)
{
    const GlyphCoverage tiny = GlyphCoverage::fromTrueType(tinyFormat4Font());
    // 139264 is 0x110000 / 8, the bytes needed to hold one bit for each Unicode code point.
    EXPECT_EQ(tiny.bits.size(), 139264);
    for (char32_t c : {U'A', U'B', U'C', U'a'})
        EXPECT_TRUE(tiny.covers(c)) << int(c);
    // The b lies inside a segment but maps to glyph 0, and so does 0xFFFF, so being in a segment
    // is not enough. '@' and 'D' are the direct neighbours of the A to C range and catch an end
    // that is off by one.
    for (char32_t c : {U'b', U'D', U'@', U' ', char32_t(0xFFFF)})
        EXPECT_FALSE(tiny.covers(c)) << int(c);

    // Anything unreadable covers the printable ASCII letters only.
    for (const QByteArray &broken : {QByteArray(), QByteArray("not a font at all"), tinyFormat4Font().left(40)}) {
        // The three inputs fail at different depths: no bytes, bytes that are no font, and a font
        // cut at 40 bytes, where the directory and the cmap header are whole but the subtable is
        // gone.
        const GlyphCoverage fallback = GlyphCoverage::fromTrueType(broken);
        EXPECT_TRUE(fallback.covers(U' '));
        EXPECT_TRUE(fallback.covers(U'~'));
        // 0x7F comes right after '~' (0x7E), so this pins the upper end of the fallback range.
        EXPECT_FALSE(fallback.covers(U'\x7F'));
        EXPECT_FALSE(fallback.covers(U'é'));
    }

    const std::shared_ptr<const PdfFontData> fonts = PdfFontData::loadBlocking();
    EXPECT_TRUE(fonts->textCoverage.covers(U'é'));
    EXPECT_TRUE(fonts->textCoverage.covers(U'•'));
    EXPECT_FALSE(fonts->textCoverage.covers(U'日'));
    // This code point lies above 0xFFFF, so it needs a lookup that is not limited to 16 bits.
    EXPECT_FALSE(fonts->textCoverage.covers(char32_t(0x1F44B)));
    EXPECT_TRUE(fonts->monoCoverage.covers(U'{'));
    // Called without a tag, the lookup finds the cmap record and returns the offset stored in it.
    EXPECT_EQ(GlyphCoverage::_findTable(tinyFormat4Font()), std::optional<quint32>(28));
}

TEST_F(PdfExport, SanitizingDropsSymbolsAndMarksOtherMissingRuns)
{
    const std::shared_ptr<const PdfFontData> fonts = PdfFontData::loadBlocking();
    // The cases fix these rules: a dropped symbol takes one of the blanks around it along, missing
    // letters collapse into a single mark even across spaces, and a line break ends such a run, so
    // each line gets its own mark. A tab becomes four spaces, CR LF becomes LF, a keycap sequence
    // keeps its digit, and half a surrogate pair vanishes.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Hello 👋 world"), QStringLiteral("Hello world")},
        {QStringLiteral("👋🏽✨"), QString()},
        {QStringLiteral("日本語 text"), QStringLiteral("[…] text")},
        {QStringLiteral("a 日 日 b"), QStringLiteral("a […] b")},
        {QStringLiteral("x\ty\r\nz"), QStringLiteral("x    y\nz")},
        {QStringLiteral("日\n本"), QStringLiteral("[…]\n[…]")},
        {QStringLiteral("1️⃣ one"), QStringLiteral("1 one")},
        {QStringLiteral("no\u00A0break"), QStringLiteral("no\u00A0break")},
        {QString(QChar(0xD800)) + u"x", QStringLiteral("x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitizeForPdfFont(c.in, fonts->textCoverage).toStdString(), c.out.toStdString())
            << c.in.toStdString();
}

TEST_F(PdfExport, InlineMarksAreRemoved)
{
    // Asterisks and tildes count as marks only where they can open and close a span, so those
    // between blanks or inside a word stay. A link becomes its label with the address in brackets,
    // or the address alone when the label is empty or equal to it; a title is dropped.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a **bold** and *it* and `code`", "a bold and it and code"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"snake*case*word", "snake*case*word"},
        {"**a** **b**", "a b"},
        {"see [the docs](https://example.org/d) now", "see the docs (https://example.org/d) now"},
        {"[https://x.org](https://x.org) and ![chart](/tmp/c.png)", "https://x.org and chart (/tmp/c.png)"},
        {"[](https://x.org) [t](<https://y.org> \"title\")", "https://x.org t (https://y.org)"},
        {"~~old~~ new, ~~a~~ ~~b~~", "old new, a b"},
        {"double ``a`b`` ticks", "double a`b ticks"},
        {"auto <https://auto.example/p?q=1>", "auto https://auto.example/p?q=1"},
        {"a ~ b ~~ c", "a ~ b ~~ c"},
        {"x < y and [not a link]", "x < y and [not a link]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportService::_stripInlineMarkdown(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST_F(PdfExport, DocumentEmbedsTheThreeFacesAndReadsBack)
{
    ChatConversation conversation = fixtureConversation();
    conversation.title = QStringLiteral("Hello 👋 world");
    QString code = QStringLiteral("```python\n");
    // The 150 code lines are there to overflow a page, so that the page count, the margins and the
    // text after a page break are all put to the test.
    for (int i = 0; i < 150; ++i)
        code += QStringLiteral("print(%1)\n").arg(i);
    // Never closed: the rest of the message is code.
    const QList<ChatMessage> messages{
        ChatMessage{.id = u"u"_qs,
                    .content = u"Say 日本語 please, with **bold**\n- item *one*\n  - not a bullet"_qs,
                    .role = u"user"_qs,
                    .timestamp = localTime(2024, 3, 5, 14, 7, 10),
                    .imageUrls = QStringList{u"data:image/png;base64,!!!broken"_qs, u"https://example.invalid/x.png"_qs,
                                             u"/etc/hostname"_qs}},
        ChatMessage{.id = u"a"_qs,
                    .content = u"### Heading\n"_qs + code,
                    .role = u"assistant"_qs,
                    .timestamp = localTime(2024, 3, 5, 14, 8, 0)},
    };
    const QByteArray pdf = buildPdf(conversation, messages);
    const std::unique_ptr<poppler::document> doc = loadPdf(pdf);
    ASSERT_TRUE(doc);
    EXPECT_GE(doc->pages(), 3);

    const QString first = pageText(*doc, 0);
    EXPECT_TRUE(first.startsWith(u"Hello world")) << first.left(80).toStdString();
    EXPECT_TRUE(first.contains(u"Say […] please, with bold")) << first.toStdString();
    EXPECT_TRUE(first.contains(u"• item one"));
    EXPECT_TRUE(first.contains(u"[Image attachment - unable to load]"));
    EXPECT_EQ(first.count(u"unable to load"), 1); // the remote and the outside file leave no trace
    EXPECT_TRUE(first.contains(u"You • 2024-03-05 14:07:10"));
    // The code runs over page breaks, so the pages are joined before looking for its first and
    // last line; finding print(149) shows that the unclosed fence was printed to its end.
    QString all;
    for (int i = 0; i < doc->pages(); ++i)
        all += pageText(*doc, i);
    EXPECT_TRUE(all.contains(u"print(0)"));
    EXPECT_TRUE(all.contains(u"print(149)"));

    QStringList fontNames;
    for (const poppler::font_info &font : doc->fonts()) {
        fontNames.append(QString::fromStdString(font.name()));
        EXPECT_TRUE(font.is_embedded()) << font.name();
    }
    // Subsets: Qt names its subsets without the "ABCDEF+" prefix poppler looks
    // for, so the size tells. The three whole faces take 1.5 MB.
    EXPECT_LT(pdf.size(), PdfFontData::loadBlocking()->regular.size() / 2) << pdf.size();
    const QString joined = fontNames.join(u',');
    // Exactly three fonts also means that no fallback face was pulled in for the emoji or the
    // Japanese text, which the sanitizing had to remove beforehand.
    EXPECT_EQ(fontNames.size(), 3) << joined.toStdString();
    EXPECT_TRUE(joined.contains(u"NotoSans-Regular")) << joined.toStdString();
    EXPECT_TRUE(joined.contains(u"NotoSans-Bold")) << joined.toStdString();
    EXPECT_TRUE(joined.contains(u"NotoSansMono-Regular")) << joined.toStdString();

    // Ink stays inside the 50-point margins of every page.
    poppler::page_renderer renderer;
    for (int p = 0; p < doc->pages(); ++p) {
        std::unique_ptr<poppler::page> page(doc->create_page(p));
        // At 72 dpi the rendered image has one pixel per point.
        const poppler::image rendered = renderer.render_page(page.get(), 72, 72);
        ASSERT_TRUE(rendered.is_valid());
        // QImage wraps poppler's buffer without copying it, so the rendered image must live as
        // long as this one. The row stride is passed because rows may be padded.
        const QImage image(reinterpret_cast<const uchar *>(rendered.const_data()), rendered.width(), rendered.height(),
                           rendered.bytes_per_row(), QImage::Format_ARGB32);
        if (p == 0) {
            const QString shots = TestPaths::binaryDir() + u"/screenshots";
            QDir().mkpath(shots);
            image.save(shots + u"/export-pdf-page.png");
        }
        int inkInside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
                // One pixel of slack is left for antialiasing. The limits fit an A4 page of 595 by
                // 842 points: 595 - 50 is 545, so 546 still passes, and 842 - 50 is 792, so 793
                // does.
                const bool inside = x >= 49 && x <= 546 && y >= 49 && y <= 793;
                // The assertion ends the test at the first stray pixel, where an expectation would
                // report thousands of them.
                ASSERT_TRUE(inside) << "page " << p << " ink at " << x << "," << y;
                ++inkInside;
            }
        }
        // A blank page would pass the margin check without proving anything, so each page must
        // show some ink.
        EXPECT_GT(inkInside, 0) << p;
    }
}

TEST_F(PdfExport, PicturesAreScaledAndReadOnlyFromTheAppsFolders)
{
    QImage wide(2000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const QString docs = AppPaths::documentsDir() + u"/images";
    QDir().mkpath(docs);
    ASSERT_TRUE(wide.save(docs + u"/wide.png"));
    // The same picture outside the App's folders is never read.
    ASSERT_TRUE(wide.save(root() + u"/outside.png"));
    // Exports a message with one picture entry and returns the bounding box of the red pixels on
    // the first page. The box is null when no red was drawn, which is how a refused picture shows.
    const auto pdfWith = [&](const QString &entry) {
        const QList<ChatMessage> messages{ChatMessage{.id = u"u"_qs,
                                                      .content = u"see"_qs,
                                                      .role = u"user"_qs,
                                                      .timestamp = localTime(2024, 3, 5, 14, 7, 10),
                                                      .imageUrls = QStringList{entry}}};
        const QByteArray pdf = buildPdf(fixtureConversation(), messages);
        const std::unique_ptr<poppler::document> doc = loadPdf(pdf);
        std::unique_ptr<poppler::page> page(doc->create_page(0));
        poppler::page_renderer renderer;
        const poppler::image rendered = renderer.render_page(page.get(), 72, 72);
        QImage image(reinterpret_cast<const uchar *>(rendered.const_data()), rendered.width(), rendered.height(),
                     rendered.bytes_per_row(), QImage::Format_ARGB32);
        QRect red;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                // The thresholds accept slightly blended red at the picture's edges. Uniting with
                // a null rectangle gives the other one, so the first hit starts the box.
                if (qRed(px) > 200 && qGreen(px) < 60 && qBlue(px) < 60) red = red.united(QRect(x, y, 1, 1));
            }
        return red;
    };
    const QRect inside = pdfWith(u"images/wide.png"_qs);
    // The 2000 by 1000 picture must come out 400 wide and 200 high, which keeps its 2:1 shape.
    EXPECT_NEAR(inside.width(), 400, 2);
    EXPECT_NEAR(inside.height(), 200, 2);
    EXPECT_NEAR(inside.left(), 60, 2); // margin 50 + 10
    EXPECT_TRUE(pdfWith(root() + u"/outside.png").isNull());
    // A relative entry that climbs out with ".." must draw nothing, just like the absolute path
    // above.
    EXPECT_TRUE(pdfWith(u"../outside.png"_qs).isNull());
}

TEST_F(PdfExport, LinksStrikeCodeAndHeadingMarksDoNotReachThePage)
{
    const QList<ChatMessage> messages{
        ChatMessage{.id = u"a"_qs,
                    .content = u"See [the docs](https://example.org/docs), ~~old~~ new, `code` and ``two`` ticks.\n"
                               "## A **bold** heading with `code`\n"
                               "1. one [x](http://y.example)\n"
                               "- item ~~gone~~\n"
                               "| `a` | **b** |"_qs,
                    .role = u"assistant"_qs,
                    .timestamp = localTime(2024, 3, 5, 14, 8, 0)}};
    const std::unique_ptr<poppler::document> doc = loadPdf(buildPdf(fixtureConversation(), messages));
    ASSERT_TRUE(doc);
    const QString page = pageText(*doc, 0);
    // Each expected string is a line as the reader sees it, with the number, the bullet and the
    // cell borders kept while the marks around the words are gone.
    for (const char *shown : {"See the docs (https://example.org/docs), old new, code and two ticks.",
                              "A bold heading with code", "1. one x (http://y.example)", "• item gone", "|a|b|"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(shown))) << shown << "\n" << page.toStdString();
    // Looked for on the whole page, so a mark left over in a place the strings above do not cover
    // is found too.
    for (const char *mark : {"](", "~~", "`", "**"})
        EXPECT_FALSE(page.contains(QString::fromUtf8(mark))) << mark << "\n" << page.toStdString();
}
