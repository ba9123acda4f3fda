#include "AppleSnapshotPieces.h"

#include <QTextBoundaryFinder>

#include <algorithm>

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

bool sameUnits(const QString &a, const QString &b, qsizetype from, qsizetype count)
{
    return QStringView(a).sliced(from, count) == QStringView(b).sliced(from, count);
}

} // namespace

bool AppleSnapshotPieces::_continuesPrevious(const QString &text)
{
    const qsizetype length = m_previous.size();
    if (text.size() < length) return false;
    if (length == 0) return true;
    const qsizetype head = std::min(length, kHeadUnits);
    if (!sameUnits(text, m_previous, 0, head)) return false;
    const qsizetype tailFrom = std::max(head, length - kTailUnits);
    if (!sameUnits(text, m_previous, tailFrom, length - tailFrom)) return false;
    // The stretch between start and tail, a window at a time.
    if (tailFrom <= head) return true;
    if (m_sweep < head || m_sweep >= tailFrom) m_sweep = head;
    const qsizetype count = std::min(kSweepUnits, tailFrom - m_sweep);
    if (!sameUnits(text, m_previous, m_sweep, count)) return false;
    m_sweep += count;
    return true;
}

std::optional<QString> AppleSnapshotPieces::next(const QString &text)
{
    std::optional<QString> piece;
    if (_continuesPrevious(text)) {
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
        // Only what is new is added: the earlier text stays as first seen, so
        // a rewrite that lasts is still found when the sweep gets to it.
        m_previous.append(QStringView(text).sliced(m_previous.size()));
    } else {
        if (!text.isEmpty()) piece = text;
        m_lastStart = lastCharacterStart(text, 0);
        m_sweep = 0;
        // A copy of our own, so that appending never copies the caller's text.
        m_previous = QString(text.constData(), text.size());
    }
    return piece;
}
