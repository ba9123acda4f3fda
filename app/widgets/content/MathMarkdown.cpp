/*
 * Rewrites HTML and backslash math into dollar notation and locates the formulas in the result.
 * Both jobs rest on codeRanges, which scans the text line by line for fences and searches the
 * stretches between them for inline spans. The rewriting steps pass only the text between those
 * ranges to their patterns, while the finders test each dollar sign against them. Ranges are
 * offsets into one particular string, so every function computes them afresh for the text it is
 * given.
 */
#include "MathMarkdown.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace MathMarkdown
{

namespace
{

// Accepts any indent of spaces or tabs before a run of at least three backticks or tildes. The two
// output parameters are written only when the result is true; closesFence needs them to recognise
// the matching end.
bool isFenceLine(QStringView line, QChar &fenceChar, qsizetype &fenceLength)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~')) return false;
    const QChar c = line[i];
    qsizetype n = 0;
    while (i + n < line.size() && line[i + n] == c)
        ++n;
    if (n < 3) return false;
    // A backtick fence's info string may not hold backticks.
    if (c == u'`' && line.mid(i + n).contains(u'`')) return false;
    fenceChar = c;
    fenceLength = n;
    return true;
}

// The closing line holds nothing but the fence character, at least as many as opened the block:
// three backticks do not close a fence of four, but five do.
bool closesFence(QStringView line, QChar fenceChar, qsizetype fenceLength)
{
    const QStringView t = line.trimmed();
    if (t.size() < fenceLength) return false;
    for (const QChar c : t)
        if (c != fenceChar) return false;
    return true;
}

// Inline code spans of one stretch of text that holds no fenced code.
void addCodeSpans(const QString &text, qsizetype from, qsizetype to, Ranges &out)
{
    qsizetype i = from;
    while (i < to) {
        // An escaped backtick opens no span. This is tested only outside spans; the search for a
        // closing run below gives backslashes no meaning.
        if (text[i] == u'\\' && i + 1 < to && text[i + 1] == u'`') {
            i += 2;
            continue;
        }
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        qsizetype n = 0;
        while (i + n < to && text[i + n] == u'`')
            ++n;
        // The closing run has exactly the same length and lies in the same paragraph.
        qsizetype j = i + n;
        qsizetype close = -1;
        while (j < to) {
            // A line break followed by a blank line, or by only blanks up to the end of the
            // stretch, ends the paragraph and with it the search.
            if (text[j] == u'\n') {
                qsizetype k = j + 1;
                while (k < to && (text[k] == u' ' || text[k] == u'\t'))
                    ++k;
                if (k >= to || text[k] == u'\n') break;
            }
            if (text[j] == u'`') {
                qsizetype m = 0;
                while (j + m < to && text[j + m] == u'`')
                    ++m;
                if (m == n) {
                    close = j;
                    break;
                }
                // A run of another length is content and is skipped whole, so in "``a`b``" the
                // single backtick does not close the span.
                j += m;
                continue;
            }
            ++j;
        }
        if (close < 0) {
            // Without a closing run the backticks are plain text. Skipping all of them keeps a
            // shorter part of the run from being tried as an opener.
            i += n;
            continue;
        }
        out.append({i, close + n});
        i = close + n;
    }
}

// The ranges come in text order and do not overlap, so a binary search finds
// the one that matters: a long reply holds thousands of code spans and dollar
// signs, and a scan of every range for each sign grew with their product.
bool insideRanges(const Ranges &ranges, qsizetype pos)
{
    // Finds the first range that starts after pos; only the one before it can hold pos. With [2,5)
    // and [8,10), position 4 is inside and 5 is not, because the end is exclusive.
    auto after = std::upper_bound(ranges.cbegin(), ranges.cend(), pos,
                                  [](qsizetype p, const std::pair<qsizetype, qsizetype> &r) { return p < r.first; });
    return after != ranges.cbegin() && pos < std::prev(after)->second;
}

bool overlapsRanges(const Ranges &ranges, qsizetype from, qsizetype to)
{
    // The first range that ends after from is the only candidate, since later ones start further
    // on. With [2,5) and [8,10), the stretch from 5 to 8 touches neither.
    auto first = std::upper_bound(ranges.cbegin(), ranges.cend(), from,
                                  [](qsizetype f, const std::pair<qsizetype, qsizetype> &r) { return f < r.second; });
    return first != ranges.cend() && first->first < to;
}

// Applies a transformation to every stretch of text outside code.
template <typename Fn> QString mapOutsideCode(const QString &text, Fn &&transform)
{
    // Offsets refer to the original text, so a transformation may change a piece's length freely.
    // Each piece is transformed on its own, which means that no pattern can match across a code
    // range.
    const Ranges code = codeRanges(text);
    if (code.isEmpty()) return transform(text);
    QString out;
    out.reserve(text.size() + 16);
    qsizetype pos = 0;
    for (const auto &r : code) {
        out += transform(text.mid(pos, r.first - pos));
        out += QStringView(text).mid(r.first, r.second - r.first);
        pos = r.second;
    }
    out += transform(text.mid(pos));
    return out;
}

// Turns adjacent elements into one chain of scripts: "<sub>2</sub><sup>+</sup>" becomes
// "_{2}^{+}". White space inside the elements is dropped as well.
QString convertHtmlRun(const QString &run)
{
    static const QRegularExpression element(QStringLiteral("<(su[bp])>([^<\\n]*)</su[bp]>"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out;
    auto it = element.globalMatch(run);
    while (it.hasNext()) {
        const auto m = it.next();
        const bool sup = m.captured(1).compare(u"sup", Qt::CaseInsensitive) == 0;
        out += (sup ? u"^{" : u"_{") + m.captured(2) + u'}';
    }
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

} // namespace

// Spans before a fence are added before the fenced block itself, which keeps the ranges sorted and
// disjoint, as the binary searches require. A span cannot reach across a fence, because each
// stretch is searched separately.
Ranges codeRanges(const QString &text)
{
    Ranges out;
    qsizetype lineStart = 0;
    qsizetype stretchStart = 0; // start of the text since the last fenced block
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0) lineEnd = text.size();
        QChar fenceChar;
        qsizetype fenceLength = 0;
        if (isFenceLine(QStringView(text).mid(lineStart, lineEnd - lineStart), fenceChar, fenceLength)) {
            addCodeSpans(text, stretchStart, lineStart, out);
            // The fenced block runs to its closing line, or to the end while unclosed.
            qsizetype pos = lineEnd + 1;
            qsizetype blockEnd = text.size();
            while (pos <= text.size()) {
                qsizetype e = text.indexOf(u'\n', pos);
                if (e < 0) e = text.size();
                if (closesFence(QStringView(text).mid(pos, e - pos), fenceChar, fenceLength)) {
                    blockEnd = e;
                    break;
                }
                pos = e + 1;
            }
            out.append({lineStart, blockEnd});
            lineStart = blockEnd + 1;
            // An unclosed block, or one that closes at the very end, puts lineStart one past the
            // text, so the start of the next stretch is clamped.
            stretchStart = std::min(lineStart, text.size());
            continue;
        }
        lineStart = lineEnd + 1;
    }
    addCodeSpans(text, stretchStart, text.size(), out);
    return out;
}

QString escapeCurrencyDollars(const QString &text)
{
    if (!text.contains(u'$')) return text;
    // Matches a single, unescaped dollar directly before a digit: "$5" becomes "\$5", while "$$5"
    // and "\$5" stay as they are.
    static const QRegularExpression currency(QStringLiteral("(?<![\\\\$])\\$(?!\\$)(?=\\d)"));
    return mapOutsideCode(text, [](QString piece) { return piece.replace(currency, QStringLiteral("\\$")); });
}

QString convertHtmlMathToLatex(const QString &text)
{
    if (!text.contains(u"<sub") && !text.contains(u"<sup")) return text;
    // White space after an element is part of the run, but a line break is kept:
    // joining two lines would merge paragraphs or list items.
    static const QRegularExpression run(QStringLiteral("(\\w?)((?:<su[bp]>[^<\\n]*</su[bp]>[^\\S\\n]*)+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    return mapOutsideCode(text, [](const QString &piece) {
        QString out;
        // The optional word character before the run becomes the base of the scripts, so
        // "H<sub>2</sub>" gives "$H_{2}$" rather than a subscript with nothing before it.
        qsizetype pos = 0;
        auto it = run.globalMatch(piece);
        while (it.hasNext()) {
            const auto m = it.next();
            out += QStringView(piece).mid(pos, m.capturedStart() - pos);
            out += u'$' + m.captured(1) + convertHtmlRun(m.captured(2)) + u'$';
            pos = m.capturedEnd();
        }
        out += QStringView(piece).mid(pos);
        return out;
    });
}

QString normalizeDelimiters(const QString &text)
{
    if (!text.contains(u"\\(") && !text.contains(u"\\[")) return text;
    // The lazy match stops at the nearest closing delimiter, so "\(a\) and \(b\)" gives two
    // formulas; the content may span lines.
    static const QRegularExpression parens(QStringLiteral("\\\\\\((.+?)\\\\\\)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression brackets(QStringLiteral("\\\\\\[([\\s\\S]+?)\\\\\\]"));
    return mapOutsideCode(text, [](QString piece) {
        piece.replace(parens, QStringLiteral("$\\1$"));
        piece.replace(brackets, QStringLiteral("$$\\1$$"));
        return piece;
    });
}

QString prepare(const QString &text)
{
    // Currency must be escaped first. The later steps add dollars of their own, and "\(5x\)"
    // turned into "$5x$" would otherwise have its opening dollar escaped.
    return normalizeDelimiters(convertHtmlMathToLatex(escapeCurrencyDollars(text)));
}

bool containsMath(const QString &text)
{
    if (!text.contains(u'$')) return false;
    const Ranges code = codeRanges(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'$' || insideRanges(code, i)) continue;
        // A doubled dollar counts at once; a single one counts unless a backslash stands before
        // it. No closing partner is looked for, so true means only that math is possible.
        if (i + 1 < text.size() && text[i + 1] == u'$') return true;
        if (i == 0 || text[i - 1] != u'\\') return true;
    }
    return false;
}

// Pairs up the "$$" marks outside code from left to right. For "a $$x$$ b" the segments are text
// [0,2), formula "x" [2,7) and text [7,9): a formula's offsets include its marks, its content does
// not. An opening mark without a partner stays in the final text segment.
QList<Segment> extractBlockMath(const QString &text)
{
    QList<Segment> out;
    const Ranges code = codeRanges(text);
    auto nextPair = [&](qsizetype from) {
        for (qsizetype i = text.indexOf(u"$$", from); i >= 0; i = text.indexOf(u"$$", i + 1))
            if (!insideRanges(code, i)) return i;
        return qsizetype(-1);
    };
    auto addText = [&](qsizetype from, qsizetype to) {
        const QString piece = text.mid(from, to - from);
        if (!piece.trimmed().isEmpty()) out.append({piece, false, from, to});
    };
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = nextPair(pos);
        if (open < 0) break;
        const qsizetype close = nextPair(open + 2);
        if (close < 0) break;
        addText(pos, open);
        const QString tex = text.mid(open + 2, close - open - 2).trimmed();
        if (!tex.isEmpty()) out.append({tex, true, open, close + 2});
        pos = close + 2;
    }
    addText(pos, text.size());
    // Blank text, or nothing but an empty pair, produced no segment above, so the whole text is
    // returned as one.
    if (out.isEmpty()) out.append({text, false, 0, text.size()});
    return out;
}

// Reports offsets into the text as given: "so $x$ is" yields start 3, length 3 and TeX "x". The
// length covers both dollars and any blanks trimmed from the TeX.
QList<InlineMath> findInlineMath(const QString &text)
{
    QList<InlineMath> out;
    if (!text.contains(u'$')) return out;
    static const QRegularExpression prose(QStringLiteral("[a-zA-Z]{2,}\\s+[a-zA-Z]{2,}\\s+[a-zA-Z]{2,}"));
    const Ranges code = codeRanges(text);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'$' || (i > 0 && text[i - 1] == u'\\') || insideRanges(code, i)) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size() && text[j] != u'$' && text[j] != u'\n')
            ++j;
        // Rejects a candidate with no dollar left on its line, with nothing between its dollars,
        // or with code anywhere in it, even when both dollars lie outside the code.
        if (j >= text.size() || text[j] != u'$' || j == i + 1 || overlapsRanges(code, i, j + 1)) {
            ++i;
            continue;
        }
        const QString tex = text.mid(i + 1, j - i - 1).trimmed();
        if (tex.isEmpty() || prose.match(tex).hasMatch()) {
            // Only the opening dollar is given up, so the one that ended the rejected stretch can
            // still open a formula: in "$cost of the$x$" the result is "x".
            ++i;
            continue;
        }
        out.append({i, j + 1 - i, tex});
        i = j + 1;
    }
    return out;
}

} // namespace MathMarkdown
