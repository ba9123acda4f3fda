#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QPdfWriter;
class QImage;

// The layout cursor of the PDF export: draws paragraphs, code boxes, rules and
// pictures top to bottom inside the page's client area (points, origin at the
// top-left margin corner), starting new pages as needed.
class PdfFlow
{
public:
    PdfFlow(QPdfWriter &writer, QPainter &painter);

    double width() const { return m_width; }
    double height() const { return m_height; }
    double y = 0;
    int pageCount() const { return m_pages; }

    void newPage();
    void ensureSpace(double height);
    // One wrapped paragraph at `indent`, continued on following pages; y ends
    // `after` below its last line. Nothing for blank text.
    void text(const QString &text, const QFont &font, double after = 4, const QColor &color = Qt::black,
              double indent = 0);
    // Code in shaded boxes, split across pages at line boundaries.
    void code(const QString &text, const QFont &monoFont);
    // A 1-point line across the client width at y.
    void rule(const QColor &color);
    void image(const QImage &image, double width, double height);
    double lineHeight(const QFont &font) const;

private:
    // Draws the paragraph from (x, top), wrapped at `width`; gives the bottom
    // of its last line on the page it ended on (which becomes current).
    double paragraph(const QString &text, const QFont &font, const QColor &color, double x, double top, double width);
    double measure(const QString &text, const QFont &font, double width) const;

    QPdfWriter &m_writer;
    QPainter &m_painter;
    double m_width = 0;
    double m_height = 0;
    int m_pages = 1;
};
