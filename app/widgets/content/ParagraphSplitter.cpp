#include "ParagraphSplitter.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <optional>

namespace
{

// What a later character can still turn into something else when it shows as
// text: an unclosed emphasis, strikethrough, code span, link, inline HTML or
// autolink, entity, escape, formula or table cell, and a drawn formula (its
// width changes once it is typeset). Right-to-left text is left whole too: the
// direction of a paragraph and of the numbers in it depends on the text around.
bool mayStillChange(QChar c)
{
    switch (c.unicode()) {
    case u'*':
    case u'_':
    case u'~':
    case u'`':
    case u'[':
    case u']':
    case u'<':
    case u'$':
    case u'&':
    case u'\\':
    case u'|':
    case 0xFFFC:
    case 0xE000:
    case 0xE001:
        return true;
    default:
        break;
    }
    switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
    case QChar::DirFSI:
        return true;
    default:
        return false;
    }
}

// A top-level paragraph, as one part of a cut must parse to.
bool isPlainParagraph(const ContentBlock &b)
{
    return b.kind == ContentBlock::Paragraph && b.indent == 0 && b.quoteLevel == 0 && !b.continues;
}

// The parts of `whole` cut before `at`, when parsed alone they give exactly
// the paragraph, joined by one space, and the first shows as `shownHead`.
std::optional<ParagraphSplitter::Cut> cutAt(const QString &source, qsizetype at, const ContentBlock &whole,
                                            const QString &shownHead, const ContentStyle &style)
{
    const MarkdownBlockParser::Result first = MarkdownBlockParser::parse(source.left(at), style);
    if (first.blocks.size() != 1 || !isPlainParagraph(first.blocks[0]) || !first.blocks[0].formulas.isEmpty())
        return std::nullopt;
    const MarkdownBlockParser::Result rest = MarkdownBlockParser::parse(source.mid(at), style);
    if (rest.blocks.size() != 1 || !isPlainParagraph(rest.blocks[0])) return std::nullopt;
    if (rest.blocks[0].formulas != whole.formulas) return std::nullopt;
    if (first.blocks[0].html + u' ' + rest.blocks[0].html != whole.html) return std::nullopt;
    QTextDocument plain;
    plain.setHtml(ParagraphSplitter::paragraphHtml(first.blocks[0].html));
    if (plain.blockCount() != 1 || plain.firstBlock().text() != shownHead) return std::nullopt;
    ParagraphSplitter::Cut cut{.length = at, .first = first.blocks[0], .rest = rest.blocks[0]};
    cut.first.continues = true;
    return cut;
}

} // namespace

QString ParagraphSplitter::paragraphHtml(const QString &inlineHtml)
{
    return QStringLiteral("<div style=\"line-height: 150%;\">") + inlineHtml + QStringLiteral("</div>");
}

ParagraphSplitter::Cut ParagraphSplitter::findCut(const QString &source, const ContentBlock &block,
                                                  const QString &shownHtml, const ContentStyle &style,
                                                  const Layout &layout, int keepLines)
{
    if (!isPlainParagraph(block) || layout.width <= 0 || keepLines < 1) return {};
    // Laid out as the text block lays it out (TextEdit: rich text wrapped at
    // word boundaries or anywhere, no margin, design metrics).
    QTextDocument doc;
    QFont font(layout.fontFamily);
    font.setPixelSize(std::max(1, int(layout.fontSize)));
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setUseDesignMetrics(true);
    doc.setTextWidth(layout.width);
    doc.setHtml(shownHtml);
    if (doc.blockCount() != 1) return {};
    doc.documentLayout()->documentSize();
    const QTextBlock paragraph = doc.firstBlock();
    const QTextLayout *lines = paragraph.layout();
    const int line = lines ? lines->lineCount() - keepLines : 0;
    if (line < 1) return {};
    const QString shown = paragraph.text();
    const qsizetype at = lines->lineAt(line).textStart();
    if (at < 1 || at >= shown.size() || shown[at - 1] != u' ' || !shown[at].isLetter() ||
        shown[at].direction() != QChar::DirL)
        return {};
    // The line's first word decides where the line before it ends: it too must be final.
    qsizetype wordEnd = at;
    while (wordEnd < shown.size() && !shown[wordEnd].isSpace())
        ++wordEnd;
    if (std::any_of(shown.begin(), shown.begin() + wordEnd, mayStillChange)) return {};

    // Where that word starts in the Markdown: after white space, nearest first
    // to where it would be if the text showed as written.
    const QString word = shown.mid(at, std::min<qsizetype>(wordEnd - at, 24));
    QList<qsizetype> candidates;
    for (qsizetype i = source.indexOf(word, 1); i >= 0; i = source.indexOf(word, i + 1))
        if (source[i - 1].isSpace()) candidates.append(i);
    const qsizetype estimate = qsizetype(double(at) * double(source.size()) / double(shown.size()));
    std::sort(candidates.begin(), candidates.end(),
              [estimate](qsizetype a, qsizetype b) { return std::abs(a - estimate) < std::abs(b - estimate); });
    const QString shownHead = shown.left(at - 1);
    constexpr qsizetype kTried = 6;
    for (qsizetype k = 0; k < std::min(kTried, candidates.size()); ++k)
        if (std::optional<Cut> cut = cutAt(source, candidates[k], block, shownHead, style)) return *cut;
    return {};
}
