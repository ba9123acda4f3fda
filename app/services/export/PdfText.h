#pragma once

#include <QString>

class GlyphCoverage;

// Text as the PDF's fonts can draw it: covered characters, spaces and line
// feeds; emoji and symbols dropped silently, every other run of characters the
// fonts lack replaced by one "[…]".
QString sanitizeForPdfFont(const QString &text, const GlyphCoverage &coverage);
// One body line without its bold, italic, inline-code and strike-through marks,
// its links as their label and address.
QString stripInlineMarkdownForPdf(const QString &line);
