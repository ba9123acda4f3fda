#include "AppleSnapshotPieces.h"

#include <QTextBoundaryFinder>

namespace
{

// The start of the last character of `text` at or after `from` (a character boundary).
qsizetype lastCharacterStart(const QString &text, qsizetype from)
{
    if (from >= text.size()) return from;
    const QString tail = text.mid(from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail);
    qsizetype start = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) != -1 && position < tail.size())
        start = position;
    return from + start;
}

} // namespace

std::optional<QString> AppleSnapshotPieces::next(const QString &text)
{
    std::optional<QString> piece;
    if (text.startsWith(m_previous)) {
        // Skip as many characters as the previous text had: those before its
        // last character stay as they were, and its last one may have grown.
        qsizetype cut = m_lastStart;
        if (!m_previous.isEmpty()) {
            const QString tail = text.mid(m_lastStart);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail);
            const qsizetype end = finder.toNextBoundary();
            cut = m_lastStart + (end == -1 ? tail.size() : end);
        }
        if (cut < text.size()) piece = text.mid(cut);
        m_lastStart = lastCharacterStart(text, m_lastStart);
    } else {
        if (!text.isEmpty()) piece = text;
        m_lastStart = lastCharacterStart(text, 0);
    }
    m_previous = text;
    return piece;
}
