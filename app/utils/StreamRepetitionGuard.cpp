/*
 * Detects a text that ends in a repeated character, word or short substring. update() scans only
 * the newly added characters, keeps the state of the current line, word and fence, and derives
 * from it the offset where content such as code or a link begins. check() then runs the three end
 * tests with that offset. A run that starts at or after it, or that is numeric, must be as long as
 * a decorative run to count. shouldStop() finds the offset by looking back through the text
 * instead and keeps no state.
 */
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

// Raises the count for decorative units until the run spans kDecorativeSpan characters, rounded
// up. With a count of 10, a unit of 7 needs (240 + 6) / 7 = 35 repeats, while a unit of 48 needs
// only 5 for the span and so stays at 10. Callers also pass true for content, to get its longer
// limit.
int repeatsNeeded(int count, qsizetype unitLength, bool decorative)
{
    if (!decorative || unitLength <= 0) return count;
    const auto forSpan = static_cast<int>((StreamRepetitionGuard::kDecorativeSpan + unitLength - 1) / unitLength);
    return std::max(count, forSpan);
}

// Digits, with the spaces and separators of numbers and hex dumps between them.
bool numeric(QStringView s)
{
    bool digit = false;
    for (const QChar c : s) {
        if (c.isDigit()) {
            digit = true;
            continue;
        }
        if (!c.isSpace() && c != QLatin1Char('.') && c != QLatin1Char(',') && c != QLatin1Char(':')) return false;
    }
    // At least one digit is required, so a unit of separators alone is not a number.
    return digit;
}

// How far back the region test looks for the line's start and the last word's start.
constexpr qsizetype kRegionWindow = 4096;

} // namespace

bool StreamRepetitionGuard::_sameCharAtEnd(QStringView text, int count, qsizetype contentFrom)
{
    if (text.isEmpty()) return false;
    const QChar c = text.back();
    if (c == QLatin1Char(' ')) return false;
    const int needed = repeatsNeeded(count, 1, isDecorativeChar(c));
    const int longRun = repeatsNeeded(count, 1, true);
    int seen = 0;
    // Counting stops at longRun, which bounds the work. The start computed from a capped count may
    // lie after the run's real start, but the result is the same, since the long limit is already
    // met.
    for (qsizetype i = text.size() - 1; i >= 0 && text[i] == c && seen < longRun; --i)
        ++seen;
    if (seen < needed) return false;
    // Ten "x" in prose are a loop at a count of 10; ten "0", or ten "x" inside a code span, are
    // content and need 240.
    const bool content = c.isDigit() || text.size() - seen >= contentFrom;
    return !content || seen >= longRun;
}

bool StreamRepetitionGuard::_sameTokenAtEnd(QStringView text, int count, qsizetype contentFrom)
{
    qsizetype end = text.size();
    const qsizetype floorTrailing = std::max<qsizetype>(0, end - kMaxTrailingSpace);
    while (end > floorTrailing && text[end - 1].isSpace())
        --end;
    // A space still standing here means the trailing whitespace exceeds kMaxTrailingSpace, and the
    // test gives up rather than search further.
    if (end == 0 || text[end - 1].isSpace()) return false;

    // The last word.
    qsizetype start = end;
    while (start > 0 && !text[start - 1].isSpace()) {
        if (end - start >= kMaxToken) return false;
        --start;
    }
    const QStringView last = text.sliced(start, end - start);
    // One-character words are left to the substring test, where " a" is a unit of two.
    if (last.size() < 2) return false;
    // The added 1 stands for the gap between words: "ha" counts as 3 characters, so its long run
    // is 240 / 3 = 80 repeats.
    const int needed = repeatsNeeded(count, last.size() + 1, isDecorative(last));
    const int longRun = repeatsNeeded(count, last.size() + 1, true);

    int seen = 1;
    qsizetype pos = start;
    // Goes on past `needed` up to the long limit, because the verdict below needs both the full
    // count and, in pos, the start of the run. Gaps may differ in length and kind, so words parted
    // by spaces and by line breaks count together.
    while (seen < std::max(needed, longRun)) {
        // Skip the gap before the word that ends at pos.
        qsizetype gapStart = pos;
        bool gapTooLong = false;
        while (gapStart > 0 && text[gapStart - 1].isSpace()) {
            if (pos - gapStart >= kMaxGap) {
                gapTooLong = true;
                break;
            }
            --gapStart;
        }
        // An empty gap here means the start of the text was reached, and the size check keeps
        // wordStart from going negative.
        if (gapTooLong || gapStart == pos || gapStart < last.size()) break;
        const qsizetype wordStart = gapStart - last.size();
        if (text.sliced(wordStart, last.size()) != last) break;
        // The match must be a whole word: in "aha ha" the end of "aha" does not count as another
        // "ha".
        if (wordStart > 0 && !text[wordStart - 1].isSpace()) break;
        ++seen;
        pos = wordStart;
    }
    if (seen < needed) return false;
    const bool content = numeric(last) || pos >= contentFrom;
    return !content || seen >= longRun;
}

bool StreamRepetitionGuard::_sameSubstringAtEnd(QStringView text, int count, qsizetype contentFrom)
{
    const qsizetype length = text.size();
    // No unit longer than this can fit `count` times, so longer ones are not tried.
    const qsizetype longest = length / count;
    if (longest < 2) return false;
    const qsizetype maxUnit = std::min<qsizetype>(longest, kMaxUnit);
    const auto repeats = [&](QStringView unit, int times) {
        const qsizetype i = unit.size();
        // This check also keeps the offsets in the loop below from going negative.
        if (static_cast<qsizetype>(times) * i > length) return false;
        for (int j = 1; j < times; ++j) {
            if (text.sliced(length - i * (j + 1), i) != unit) return false;
        }
        return true;
    };
    for (qsizetype i = 2; i <= maxUnit; ++i) {
        const QStringView unit = text.sliced(length - i);
        // Blank units are skipped; a long run of newlines is caught by the character test instead.
        if (unit.trimmed().isEmpty()) continue;
        const int needed = repeatsNeeded(count, i, isDecorative(unit));
        if (!repeats(unit, needed)) continue;
        // Judged by the start of the shortest sufficient run, even if the repeats reach further
        // back. With "ab" and a count of 10 that is the last 20 characters; if they all lie in a
        // code span, 120 repeats are needed. A unit that fails here does not end the search, as a
        // longer one may still pass.
        const bool content = numeric(unit) || length - i * needed >= contentFrom;
        if (!content || repeats(unit, repeatsNeeded(count, i, true))) return true;
    }
    return false;
}

namespace
{
// The last word's part of the region test: a URL (a word longer than the window
// counts when its end holds one).
qsizetype linkRegionStart(QStringView text)
{
    const qsizetype length = text.size();
    const qsizetype floor = std::max<qsizetype>(0, length - kRegionWindow);
    qsizetype wordStart = length;
    // For a word longer than the window this stops at the floor, so only the word's tail is
    // searched and the returned start is the window's edge.
    while (wordStart > floor && !text[wordStart - 1].isSpace())
        --wordStart;
    if (wordStart < length) {
        const QStringView word = text.sliced(wordStart);
        if (word.contains(QLatin1String("://")) || word.startsWith(QLatin1String("www.")) ||
            word.contains(QLatin1String("data:")))
            return wordStart;
    }
    return length;
}
} // namespace

qsizetype StreamRepetitionGuard::contentRegionStart(QStringView text)
{
    const qsizetype length = text.size();
    const qsizetype floor = std::max<qsizetype>(0, length - kRegionWindow);
    qsizetype region = length;

    // The current line: a table row or an open inline code span.
    qsizetype lineStart = length;
    while (lineStart > floor && text[lineStart - 1] != QLatin1Char('\n'))
        --lineStart;
    // The real start of such a line is unknown, so neither the table nor the code span test can be
    // applied; -1 skips both.
    if (lineStart > 0 && text[lineStart - 1] != QLatin1Char('\n')) lineStart = -1; // longer than the window
    if (lineStart >= 0) {
        const QStringView line = text.sliced(lineStart);
        qsizetype first = 0;
        while (first < line.size() && first < 3 && line[first] == QLatin1Char(' '))
            ++first;
        if (first < line.size() && line[first] == QLatin1Char('|')) {
            // The open cell begins after the last pipe. When that pipe ends the text, the cell is
            // still empty and sets no region.
            const qsizetype cell = lineStart + line.lastIndexOf(QLatin1Char('|')) + 1;
            if (cell < length) region = std::min(region, cell);
        }
        // An inline span opens with a run of backticks and closes with a run of the same length.
        qsizetype openLength = 0;
        qsizetype openEnd = 0;
        // In "``a`b" the single backtick does not close the span opened by two, so the region
        // starts at "a".
        for (qsizetype i = 0; i < line.size();) {
            if (line[i] != QLatin1Char('`')) {
                ++i;
                continue;
            }
            qsizetype run = 0;
            while (i < line.size() && line[i] == QLatin1Char('`')) {
                ++run;
                ++i;
            }
            if (openLength == 0) {
                openLength = run;
                openEnd = i;
            } else if (run == openLength) {
                openLength = 0;
            }
        }
        if (openLength > 0 && openEnd < line.size()) region = std::min(region, lineStart + openEnd);
    }

    return std::min(region, linkRegionStart(text));
}

qsizetype StreamRepetitionGuard::_trackedRegionStart(QStringView text) const
{
    const qsizetype length = text.size();
    qsizetype region = length;
    // The same window limit as in contentRegionStart, so both ways treat an overlong line alike.
    if (length - m_lineStart <= kRegionWindow) {
        if (m_rowDecided && m_isRow && m_lastPipe + 1 < length) region = std::min(region, m_lastPipe + 1);
        // A run of backticks at the very end closes or opens a span as if the line ended there.
        int open = m_openTicks;
        qsizetype openEnd = m_openEnd;
        // scan() settles a run of backticks only when the next character arrives. This works on
        // local copies, because the next delta may still lengthen the run.
        if (m_tickRun > 0) {
            if (open == 0) {
                open = m_tickRun;
                openEnd = length;
            } else if (m_tickRun == open) {
                open = 0;
            }
        }
        if (open > 0 && openEnd < length) region = std::min(region, openEnd);
    }
    const qsizetype wordLength = length - m_wordStart;
    if (wordLength > kRegionWindow) {
        region = std::min(region, linkRegionStart(text));
    } else if (wordLength > 0) {
        if (m_wordIsLink || text.sliced(m_wordStart).startsWith(QLatin1String("www.")))
            region = std::min(region, m_wordStart);
    }
    return region;
}

bool StreamRepetitionGuard::check(QStringView text, int count, qsizetype contentFrom)
{
    if (text.size() < kCount) return false;
    return _sameCharAtEnd(text, count, contentFrom) || _sameTokenAtEnd(text, count, contentFrom) ||
           _sameSubstringAtEnd(text, count, contentFrom);
}

bool StreamRepetitionGuard::shouldStop(QStringView text)
{
    return check(text, kCount, contentRegionStart(text));
}

void StreamRepetitionGuard::reset()
{
    *this = StreamRepetitionGuard();
}

void StreamRepetitionGuard::scan(QStringView text, qsizetype from)
{
    qsizetype at = from;
    for (const QChar c : text.sliced(from)) {
        const qsizetype here = at++;
        if (c.isSpace()) {
            m_wordStart = at;
            m_wordIsLink = false;
        } else if (!m_wordIsLink) {
            // Tests whether the current character completes the marker. It looks back into the
            // whole text, so a marker split between two deltas is found, but not beyond the start
            // of the word.
            const auto endsWith = [&](QLatin1String marker) {
                const qsizetype start = at - marker.size();
                return start >= m_wordStart && text.sliced(start, marker.size()) == marker;
            };
            m_wordIsLink = endsWith(QLatin1String("://")) || endsWith(QLatin1String("data:"));
        }
        if (c == QLatin1Char('\n')) {
            m_rowLeading = 0;
            m_rowDecided = false;
            m_isRow = false;
            m_lastPipe = -1;
            m_tickRun = 0;
            m_openTicks = 0;
            m_openEnd = 0;
        } else {
            if (!m_rowDecided) {
                if (c == QLatin1Char(' ') && m_rowLeading < 3) {
                    ++m_rowLeading;
                } else {
                    m_rowDecided = true;
                    m_isRow = c == QLatin1Char('|');
                }
            }
            if (c == QLatin1Char('|')) m_lastPipe = here;
            if (c == QLatin1Char('`')) {
                ++m_tickRun;
            } else if (m_tickRun > 0) {
                // A span opens with a run of backticks and closes with a run of the same length.
                if (m_openTicks == 0) {
                    // The run's length becomes the length its closing run must have, and `here` is
                    // the first character inside the span.
                    m_openTicks = m_tickRun;
                    m_openEnd = here;
                } else if (m_tickRun == m_openTicks) {
                    m_openTicks = 0;
                }
                m_tickRun = 0;
            }
        }
        if (c == QLatin1Char('\n')) {
            m_lineStart = at;
            m_leadingSpaces = 0;
            m_fenceRun = 0;
            m_lineDone = false;
            continue;
        }
        // The rest looks for fences only at the start of a line. Once other text or a full fence
        // marker has been seen, the remaining characters are skipped.
        if (m_lineDone) continue;
        if (m_fenceRun == 0 && c == QLatin1Char(' ') && m_leadingSpaces < 3) {
            ++m_leadingSpaces;
            continue;
        }
        if ((c == QLatin1Char('`') || c == QLatin1Char('~')) && (m_fenceRun == 0 || c == m_fenceChar)) {
            m_fenceChar = c;
            // The run length is a member, so a marker that arrives as two backticks and then one
            // more still counts. The same three characters open a fence or close it, depending on
            // the current state.
            if (++m_fenceRun == 3) {
                m_inFence = !m_inFence;
                // The opening line counts as code too (its info string is not prose).
                if (m_inFence) m_fenceStart = std::min(m_lineStart, here);
                m_lineDone = true;
            }
            continue;
        }
        m_lineDone = true;
    }
}

bool StreamRepetitionGuard::update(const QString &accumulated)
{
    // A shorter text can only be a new one. A different text of equal or greater length goes
    // unnoticed, so call reset() before starting another reply.
    if (accumulated.size() < m_scanned) reset();
    scan(accumulated, m_scanned);
    m_scanned = accumulated.size();
    qsizetype contentFrom = _trackedRegionStart(accumulated);
    // Inside a fence both limits apply: a run that began in the fence needs 30 repeats and the
    // long span, so a unit of 5 needs 48 repeats and a unit of 20 needs 30.
    if (m_inFence) contentFrom = std::min(contentFrom, m_fenceStart);
    return check(accumulated, m_inFence ? kCodeCount : kCount, contentFrom);
}
