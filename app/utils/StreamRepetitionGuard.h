#pragma once

#include <QString>
#include <QStringView>

// Tells whether the text streamed so far ends in a repetition loop: the same
// character, the same word or the same short passage again and again.
//
// Every test looks only at the end of the text and does a bounded amount of work,
// so checking after each delta costs the same for a short and a very long reply.
// Runs made only of rule or blank characters ("----------", "==========", empty
// lines) are Markdown, not loops, until they grow far longer than any rule; and
// inside a fenced code block repeated lines are common, so more repeats are needed.
class StreamRepetitionGuard
{
public:
    static constexpr int kCount = 10;
    // Repeats needed inside a fenced code block.
    static constexpr int kCodeCount = 30;
    // Length a run of rule or blank characters must reach before it counts as a loop.
    static constexpr int kDecorativeSpan = 240;
    static constexpr int kMaxUnit = 48;

    // Stateless test of a whole text (no knowledge of code fences).
    static bool shouldStop(QStringView text);

    // Incremental use over one reply: feed the accumulated text after each delta;
    // only the new part is scanned (for code fences), the tests look at the end.
    bool update(const QString &accumulated);
    void reset();
    bool insideCodeFence() const { return m_inFence; }

    static bool _sameCharAtEnd(QStringView text, int count);
    static bool _sameTokenAtEnd(QStringView text, int count);
    static bool _sameSubstringAtEnd(QStringView text, int count);

private:
    static bool check(QStringView text, int count);
    void scan(QStringView part);

    qsizetype m_scanned = 0;
    bool m_inFence = false;
    int m_leadingSpaces = 0;
    int m_fenceRun = 0;
    QChar m_fenceChar;
    bool m_lineDone = false;
};
