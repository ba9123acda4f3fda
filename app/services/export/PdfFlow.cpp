/*
 * Lays out and draws PDF content from top to bottom, with y as the shared cursor. Text and code go
 * through paragraph, which wraps the lines, assigns them to pages and turns pages while it draws.
 * Rules and pictures are drawn at y without moving it, so the caller reserves the space and
 * advances y. Page changes must go through newPage, or the cursor and the page count no longer
 * match the writer.
 */
#include "services/export/PdfFlow.h"

#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace
{

QString forLayout(QString text)
{
    // QTextLayout breaks lines only at the Unicode line separator.
    return text.replace(u'\n', QChar::LineSeparator);
}

// A word too long for the line is broken inside instead of running past the margin. measure and
// paragraph share this option so that their heights agree.
QTextOption wrappingOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

// The page size is read once, in the writer's current units, so set resolution, page size and
// margins before creating the flow.
PdfFlow::PdfFlow(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter)
{
    m_width = writer.width();
    m_height = writer.height();
}

void PdfFlow::newPage()
{
    m_writer.newPage();
    ++m_pages;
    y = 0;
}

void PdfFlow::ensureSpace(double height)
{
    if (y + height > m_height) newPage();
}

double PdfFlow::lineHeight(const QFont &font) const
{
    return QFontMetricsF(font, &m_writer).height();
}

// Does the same line breaking as paragraph but neither draws nor moves y. The width has to be set
// on a line before its height is read.
double PdfFlow::measure(const QString &text, const QFont &font, double width) const
{
    QTextLayout layout(forLayout(text), font, &m_writer);
    layout.setTextOption(wrappingOption());
    double total = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        total += line.height();
    }
    layout.endLayout();
    return total;
}

double PdfFlow::paragraph(const QString &text, const QFont &font, const QColor &color, double x, double top,
                          double width)
{
    QTextLayout layout(forLayout(text), font, &m_writer);
    layout.setTextOption(wrappingOption());
    // Lines are placed first, each with the page it falls on, then drawn page by page.
    QList<int> pageOfLine;
    int page = 0;
    double lineTop = top;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const double h = line.height();
        // On a page 100 high with lines of 14, a line at 80 ends at 94 and fits; the next would
        // end at 108 and goes to the top of a new page. The test for lineTop > 0 keeps a line
        // taller than the page from leaving an empty page before it.
        if (lineTop + h > m_height && lineTop > 0) {
            ++page;
            lineTop = 0;
        }
        line.setPosition(QPointF(x, lineTop));
        pageOfLine.append(page);
        lineTop += h;
    }
    layout.endLayout();
    m_painter.setPen(color);
    int drawnPage = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        // Positions already count from the top of each line's own page, so drawing needs no
        // offset, only the right page to be current.
        while (drawnPage < pageOfLine[i]) {
            newPage();
            ++drawnPage;
        }
        layout.lineAt(i).draw(&m_painter, QPointF(0, 0));
    }
    return lineTop;
}

void PdfFlow::text(const QString &text, const QFont &font, double after, const QColor &color, double indent)
{
    if (text.trimmed().isEmpty()) return;
    ensureSpace(lineHeight(font) + 2);
    // A page change inside paragraph sets y to 0, so y must be taken from the returned bottom
    // afterwards.
    const double bottom = paragraph(text, font, color, indent, y, m_width - indent);
    y = bottom + after;
}

// Each pass takes as many source lines as fit the rest of the page, draws their box and then the
// text over it. Empty lines are kept, also at the end.
void PdfFlow::code(const QString &text, const QFont &monoFont)
{
    const QStringList lines = text.split(u'\n');
    const double textWidth = m_width - 20;
    const double fontLine = lineHeight(monoFont);
    qsizetype next = 0;
    while (next < lines.size()) {
        if (y + fontLine + 12 + 2 > m_height) newPage();
        const double top = y;
        // 12 is the padding, 6 above and 6 below the text. Lines are measured singly but drawn
        // joined, and the 3 percent held back leaves room for small differences in height.
        const double room = (m_height - top - 12) * 0.97;
        double used = 0;
        QStringList chunk;
        for (qsizetype i = next; i < lines.size(); ++i) {
            const double h = measure(lines[i].isEmpty() ? QStringLiteral(" ") : lines[i], monoFont, textWidth);
            // A chunk takes at least one line even if that line is taller than the room, so the
            // loop always advances. paragraph then carries such a line over to further pages.
            if (!chunk.isEmpty() && used + h > room) break;
            chunk.append(lines[i]);
            used += h;
        }
        const double boxHeight = std::min(used + 12, m_height - top);
        m_painter.setPen(QPen(QColor(220, 220, 220), 1));
        m_painter.setBrush(QColor(245, 245, 245));
        m_painter.drawRect(QRectF(8, top, m_width - 8, boxHeight));
        // Clears the fill so that shapes drawn later are not shaded.
        m_painter.setBrush(Qt::NoBrush);
        const int pagesBefore = m_pages;
        const double bottom = paragraph(chunk.join(u'\n'), monoFont, Qt::black, 14, top + 6, textWidth);
        // If the text ran on to another page, the box's bottom belongs to the earlier page, so y
        // follows the text instead.
        y = m_pages == pagesBefore ? top + boxHeight + 8 : bottom + 8;
        next += chunk.size();
        if (next < lines.size()) newPage();
    }
}

void PdfFlow::rule(const QColor &color)
{
    m_painter.setPen(QPen(color, 1));
    m_painter.drawLine(QPointF(0, y), QPointF(m_width, y));
}

void PdfFlow::image(const QImage &image, double width, double height)
{
    m_painter.drawImage(QRectF(10, y, width, height), image);
}
