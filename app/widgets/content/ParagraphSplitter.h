#pragma once

#include "ContentBlock.h"
#include "MarkdownBlockParser.h"

#include <QString>

// Where a long paragraph that is still being written can be cut in two: a
// first part that is final and the open rest. While a reply streams, each new
// piece of text then parses and lays out only the rest instead of the whole
// paragraph again.
//
// A cut falls only where a line of the laid-out paragraph begins, so both parts
// wrap exactly as the whole did; and only where the first part holds nothing a
// later character could still change (an unclosed "*", "`", "[", "$", ...) and
// parsing the two parts on their own gives the text of the whole, joined by
// the space at the line break.
class ParagraphSplitter
{
public:
    // How the paragraph's text block lays out (as ContentTextBlock does for a
    // paragraph outside lists and quotes).
    struct Layout {
        QString fontFamily;
        qreal fontSize = 15;
        qreal width = 0;
    };

    // The rich text a paragraph's text block is given: its inline rich text
    // (formulas drawn) in the paragraph's line spacing.
    static QString paragraphHtml(const QString &inlineHtml);

    struct Cut {
        qsizetype length = 0; // of the first part's Markdown; 0: no cut is safe
        ContentBlock first;   // the first part, marked as continued
        ContentBlock rest;
    };

    // A cut of `source`, the Markdown of one paragraph that parses to `block`
    // and shows as `shownHtml` (see paragraphHtml), that leaves the last
    // `keepLines` lines open.
    static Cut findCut(const QString &source, const ContentBlock &block, const QString &shownHtml,
                       const ContentStyle &style, const Layout &layout, int keepLines = 2);
};
