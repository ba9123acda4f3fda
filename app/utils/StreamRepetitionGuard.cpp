#include "utils/StreamRepetitionGuard.h"

#include <algorithm>

namespace
{

// Longest word the token test considers, and the longest whitespace gap between
// two repeats; both keep the work per check bounded.
constexpr qsizetype kMaxToken = 512;
constexpr qsizetype kMaxGap = 64;
constexpr qsizetype kMaxTrailingSpace = 2048;

bool isDecorativeChar(QChar c)
{
    if (c.isSpace()) return true;
    switch (c.unicode()) {
    case '-':
    case '=':
    case '_':
    case '*':
    case '~':
    case '#':
    case '|':
    case ':':
    case '.':
    case '+':
    case '`':
    case '<':
    case '>':
    case '/':
    case '\\':
        return true;
    default:
        // Box-drawing characters are used for rules too.
        return c.unicode() >= 0x2500 && c.unicode() <= 0x257F;
    }
}

bool isDecorative(QStringView s)
{
    return std::all_of(s.begin(), s.end(), isDecorativeChar);
}

int repeatsNeeded(int count, qsizetype unitLength, bool decorative)
{
    if (!decorative || unitLength <= 0) return count;
    const auto forSpan = static_cast<int>((StreamRepetitionGuard::kDecorativeSpan + unitLength - 1) / unitLength);
    return std::max(count, forSpan);
}

} // namespace

bool StreamRepetitionGuard::_sameCharAtEnd(QStringView text, int count)
{
    if (text.isEmpty()) return false;
    const QChar c = text.back();
    if (c == QLatin1Char(' ')) return false;
    const int needed = repeatsNeeded(count, 1, isDecorativeChar(c));
    int seen = 0;
    for (qsizetype i = text.size() - 1; i >= 0 && text[i] == c; --i) {
        if (++seen >= needed) return true;
    }
    return false;
}

bool StreamRepetitionGuard::_sameTokenAtEnd(QStringView text, int count)
{
    qsizetype end = text.size();
    const qsizetype floorTrailing = std::max<qsizetype>(0, end - kMaxTrailingSpace);
    while (end > floorTrailing && text[end - 1].isSpace())
        --end;
    if (end == 0 || text[end - 1].isSpace()) return false;

    // The last word.
    qsizetype start = end;
    while (start > 0 && !text[start - 1].isSpace()) {
        if (end - start >= kMaxToken) return false;
        --start;
    }
    const QStringView last = text.sliced(start, end - start);
    if (last.size() < 2) return false;
    const int needed = repeatsNeeded(count, last.size() + 1, isDecorative(last));

    int seen = 1;
    qsizetype pos = start;
    while (seen < needed) {
        // Skip the gap before the word that ends at pos.
        qsizetype gapStart = pos;
        while (gapStart > 0 && text[gapStart - 1].isSpace()) {
            if (pos - gapStart >= kMaxGap) return false;
            --gapStart;
        }
        if (gapStart == pos || gapStart < last.size()) return false;
        const qsizetype wordStart = gapStart - last.size();
        if (text.sliced(wordStart, last.size()) != last) return false;
        if (wordStart > 0 && !text[wordStart - 1].isSpace()) return false;
        ++seen;
        pos = wordStart;
    }
    return true;
}

bool StreamRepetitionGuard::_sameSubstringAtEnd(QStringView text, int count)
{
    const qsizetype length = text.size();
    const qsizetype longest = length / count;
    if (longest < 2) return false;
    const qsizetype maxUnit = std::min<qsizetype>(longest, kMaxUnit);
    for (qsizetype i = 2; i <= maxUnit; ++i) {
        const QStringView unit = text.sliced(length - i);
        if (unit.trimmed().isEmpty()) continue;
        const int needed = repeatsNeeded(count, i, isDecorative(unit));
        if (static_cast<qsizetype>(needed) * i > length) continue;
        bool all = true;
        for (int j = 1; j < needed; ++j) {
            if (text.sliced(length - i * (j + 1), i) != unit) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

bool StreamRepetitionGuard::check(QStringView text, int count)
{
    if (text.size() < kCount) return false;
    return _sameCharAtEnd(text, count) || _sameTokenAtEnd(text, count) || _sameSubstringAtEnd(text, count);
}

bool StreamRepetitionGuard::shouldStop(QStringView text)
{
    return check(text, kCount);
}

void StreamRepetitionGuard::reset()
{
    *this = StreamRepetitionGuard();
}

void StreamRepetitionGuard::scan(QStringView part)
{
    for (const QChar c : part) {
        if (c == QLatin1Char('\n')) {
            m_leadingSpaces = 0;
            m_fenceRun = 0;
            m_lineDone = false;
            continue;
        }
        if (m_lineDone) continue;
        if (m_fenceRun == 0 && c == QLatin1Char(' ') && m_leadingSpaces < 3) {
            ++m_leadingSpaces;
            continue;
        }
        if ((c == QLatin1Char('`') || c == QLatin1Char('~')) && (m_fenceRun == 0 || c == m_fenceChar)) {
            m_fenceChar = c;
            if (++m_fenceRun == 3) {
                m_inFence = !m_inFence;
                m_lineDone = true;
            }
            continue;
        }
        m_lineDone = true;
    }
}

bool StreamRepetitionGuard::update(const QString &accumulated)
{
    if (accumulated.size() < m_scanned) reset();
    scan(QStringView(accumulated).sliced(m_scanned));
    m_scanned = accumulated.size();
    return check(accumulated, m_inFence ? kCodeCount : kCount);
}
