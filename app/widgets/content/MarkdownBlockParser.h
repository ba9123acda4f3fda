#pragma once

#include "ContentBlock.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

// Colours and sizes baked into the rich text of the blocks.
struct ContentStyle {
    QColor textColor = QColor(0x20, 0x20, 0x20);
    QColor linkColor = QColor(0x3F, 0x51, 0xB5);
    QColor inlineCodeBackground = QColor(0xEE, 0xEE, 0xEE);
    qreal fontSize = 15;

    bool operator==(const ContentStyle &) const = default;
};

// Turns GitHub-flavoured Markdown with TeX math into typed blocks (cmark-gfm
// with its table, strikethrough, autolink and task-list extensions). The text
// of the reply never reaches the rich text as markup: it is escaped, and only
// the tags the parser writes itself are used. Inline formulas are left in the
// rich text as the marks "\uE000n\uE001", n indexing the block's formulas, for
// the caller to draw in their current state (typeset, pending or failed).
class MarkdownBlockParser
{
public:
    struct Unit {
        qsizetype offset = 0; // where the top-level element starts in the parsed text
        qsizetype firstBlock = 0;
        // Parsing again from this offset gives the same blocks from here on
        // (the element starts a line after a blank one, and no open delimiter
        // precedes it).
        bool cleanCut = false;
    };
    struct Result {
        QList<ContentBlock> blocks;
        QList<Unit> units;
    };

    static Result parse(const QString &markdown, const ContentStyle &style);

    // Whether a link target may be opened: http, https and mailto only.
    static bool isOpenableLink(const QString &url);

    // Rebuilds text, passing the stretches between formula marks through
    // onText and each mark's number through onMark.
    static QString replaceFormulaMarks(const QString &text, const std::function<QString(QStringView)> &onText,
                                       const std::function<QString(int)> &onMark);

    static constexpr QChar kFormulaOpen = QChar(0xE000);
    static constexpr QChar kFormulaClose = QChar(0xE001);
};
