#pragma once

#include <QList>
#include <QString>

#include <utility>

// Brings the math notations models write to the dollar forms and finds the
// formulas, before the Markdown parser sees the text. Code spans and fenced
// code are never changed: a "$" or "\(" inside code stays exactly as written.
namespace MathMarkdown
{

// Half-open ranges [first, second) of code (fenced blocks, inline spans).
using Ranges = QList<std::pair<qsizetype, qsizetype>>;
Ranges codeRanges(const QString &text);

// The individual steps, each leaving code untouched.
QString escapeCurrencyDollars(const QString &text);
QString convertHtmlMathToLatex(const QString &text);
QString normalizeDelimiters(const QString &text);
// All three in order.
QString prepare(const QString &text);

// A "$$" pair, or a "$" that is neither escaped nor doubled, outside code.
bool containsMath(const QString &text);

struct Segment {
    QString content;
    bool isDisplay = false;
    qsizetype start = 0; // offset of the segment (of its "$$" for a display one) in the text
    qsizetype end = 0;   // offset just past it

    bool operator==(const Segment &) const = default;
};
// Display formulas and the Markdown between them, in order; never empty.
// Blank text between formulas and empty formulas leave no segment.
QList<Segment> extractBlockMath(const QString &text);

struct InlineMath {
    qsizetype start = 0; // offset of the opening "$"
    qsizetype length = 0;
    QString tex; // trimmed content
};
// Inline formulas: "$...$" on one line, not escaped, outside code, not blank
// and not prose (three words of two or more letters).
QList<InlineMath> findInlineMath(const QString &text);

} // namespace MathMarkdown
