/*
 * Prepares text for the PDF fonts: one function replaces or drops characters the font cannot draw,
 * the other reduces inline Markdown to plain words. The sanitizer reads code point by code point
 * and keeps a small state: whether it is inside a run of undrawable characters, which spaces it
 * holds back, and whether a symbol was just dropped.
 */
#include "services/export/PdfText.h"

#include "services/export/GlyphCoverage.h"

#include <QRegularExpression>

#include <optional>

namespace
{

// Emoji, arrows, shapes, private-use characters, lone surrogates and control characters: if the
// font lacks them they vanish without a mark, while other uncovered characters leave "[…]".
bool isSilentSymbol(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x23FF) ||
           (c >= 0x2460 && c <= 0x24FF) || (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2900 && c <= 0x297F) ||
           (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE01EF) ||
           (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xD800 && c <= 0xDFFF) || c == 0x200D || c == 0x20E3 || c == 0x3030 ||
           c == 0x303D || c == 0x3297 || c == 0x3299 || c == 0xFFFD || c < 32;
}

class PdfSanitizer
{
public:
    explicit PdfSanitizer(const GlyphCoverage &coverage) : m_coverage(coverage) {}

    QString run(const QString &text)
    {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = text.at(i).unicode();
            // Joins a surrogate pair into one code point. A half without its partner goes on alone
            // and is dropped as a silent symbol unless the coverage has it.
            if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                ++i;
            }
            handle(c);
        }
        // Text that ends inside a run still needs its mark.
        closeRun();
        return m_out;
    }

private:
    void write(char32_t c)
    {
        if (QChar::requiresSurrogates(c)) {
            m_out += QChar(QChar::highSurrogate(c));
            m_out += QChar(QChar::lowSurrogate(c));
        } else {
            m_out += QChar(char16_t(c));
        }
        m_last = c;
    }
    // Writes one mark for the whole run, then the spaces that followed it. Several uncovered words
    // in a row, then " ok", become "[…] ok".
    void closeRun()
    {
        if (!m_inRun) return;
        m_out += QStringLiteral("[…]");
        m_last = U']';
        if (!m_heldSpaces.isEmpty()) {
            m_out += m_heldSpaces;
            m_last = U' ';
        }
        m_heldSpaces.clear();
        m_inRun = false;
        m_symbol = false;
    }
    void handle(char32_t c)
    {
        // Tested before coverage, so a tab becomes four spaces whatever the font has.
        if (c == U'\t') {
            if (m_inRun) {
                m_heldSpaces += QStringLiteral("    ");
            } else {
                m_out += QStringLiteral("    ");
                m_last = U' ';
            }
            return;
        }
        // Dropping it turns a Windows line ending into a plain line break.
        if (c == U'\r') return;
        if (c == U'\n') {
            closeRun();
            write(c);
            m_symbol = false;
            return;
        }
        // Joiners, the keycap mark and variation selectors only shape the symbol beside them, so
        // they go even when the font covers them.
        if (c == 0x200D || c == 0x20E3 || (c >= 0xFE00 && c <= 0xFE0F)) {
            m_symbol = true;
            return;
        }
        // A no-break space the font lacks becomes a normal space; otherwise it would start a "[…]"
        // run.
        if (c == 0x00A0 && !m_coverage.covers(c)) c = U' ';
        if (c == U' ') {
            if (m_inRun) {
                // Avoids a double space where a symbol was removed: "a", space, emoji, space, "b"
                // gives "a b". m_symbol stays set, so further spaces are skipped too.
                m_heldSpaces += u' ';
            } else if (!(m_symbol && m_last == std::optional<char32_t>(U' '))) {
                write(c);
                m_symbol = false;
            }
            return;
        }
        if (m_coverage.covers(c)) {
            closeRun();
            write(c);
            m_symbol = false;
            return;
        }
        if (isSilentSymbol(c)) {
            m_symbol = true;
            return;
        }
        m_inRun = true;
        // Another uncovered character continues the run, so the spaces between the two belong
        // inside the mark and are discarded.
        m_heldSpaces.clear();
    }

    const GlyphCoverage &m_coverage;
    QString m_out;
    bool m_inRun = false;
    QString m_heldSpaces;
    bool m_symbol = false;
    std::optional<char32_t> m_last;
};

} // namespace

QString sanitizeForPdfFont(const QString &text, const GlyphCoverage &coverage)
{
    return PdfSanitizer(coverage).run(text);
}

// Works on one line: "." does not match a line break, so a marker pair split over two lines stays
// as written.
QString stripInlineMarkdownForPdf(const QString &line)
{
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    // The tests around the stars leave "2*3*4" and a "* item" bullet alone: an opening star may
    // not follow a word character or stand before a space.
    static const QRegularExpression italic(QStringLiteral("(?<![\\w*])\\*(?!\\s)(.+?)\\*(?!\\w)"));
    // A code span opens and closes with the same run of backticks ("``a`b``").
    static const QRegularExpression code(QStringLiteral("(`+)(.+?)\\1"));
    static const QRegularExpression strike(QStringLiteral("~~(.+?)~~"));
    // "[label](address)" and "![alt](address)", an optional "title" after the address.
    static const QRegularExpression link(
        QStringLiteral("!?\\[([^\\]\\n]*)\\]\\(<?([^()\\s<>]+)>?(?:\\s+\"[^\"]*\")?\\)"));
    static const QRegularExpression autolink(QStringLiteral("<([A-Za-z][A-Za-z0-9+.-]*:[^\\s<>]+)>"));
    QString out = line;
    // Bold goes before italic, because the italic pattern does not open at the second of two
    // stars.
    out.replace(bold, QStringLiteral("\\1"));
    out.replace(italic, QStringLiteral("\\1"));
    out.replace(code, QStringLiteral("\\2"));
    out.replace(strike, QStringLiteral("\\1"));
    // A printed page cannot be clicked: the label keeps its address beside it.
    QString linked;
    qsizetype from = 0;
    // The matches hold positions in out, so out must not change during the loop; the result is
    // gathered in linked, with from marking the end of the last link copied.
    QRegularExpressionMatchIterator links = link.globalMatch(out);
    while (links.hasNext()) {
        const QRegularExpressionMatch m = links.next();
        linked += QStringView(out).mid(from, m.capturedStart() - from);
        const QString label = m.captured(1).trimmed();
        const QString address = m.captured(2);
        // An empty label, or one equal to the address, prints the address once; otherwise
        // "[docs](a.html)" becomes "docs (a.html)".
        linked += label.isEmpty() || label == address ? address : label + QStringLiteral(" (") + address + u')';
        from = m.capturedEnd();
    }
    linked += QStringView(out).mid(from);
    // The pattern needs a scheme and a colon, so "<b>" keeps its angle brackets.
    linked.replace(autolink, QStringLiteral("\\1"));
    return linked;
}
