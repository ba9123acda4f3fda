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
//
// A run that lies wholly inside code (a fenced block or an inline span), a URL or
// one table cell, or that is made of digits, is content the reply may really
// hold ("xxxxxxxxxxxxx" in a column, "%20%20%20" in a link, 10000000000000000):
// such a run counts as a loop only once it grows as long as a runaway rule.
class StreamRepetitionGuard
{
public:
    static constexpr int kCount = 10;
    // Repeats needed inside a fenced code block.
    static constexpr int kCodeCount = 30;
    // Length a run of rule or blank characters, or a run inside code, a URL, a
    // table cell or a number, must reach before it counts as a loop.
    static constexpr int kDecorativeSpan = 240;
    static constexpr int kMaxUnit = 48;
    // The stop reason stored in the statistics of a reply the guard ended.
    static QString stopReason() { return QStringLiteral("repetition"); }

    // Stateless test of a whole text (no knowledge of code fences).
    static bool shouldStop(QStringView text);

    // Incremental use over one reply: feed the accumulated text after each delta;
    // only the new part is scanned (for code fences), the tests look at the end.
    bool update(const QString &accumulated);
    void reset();
    bool insideCodeFence() const { return m_inFence; }

    // Each test takes the start of the region at the end of the text whose runs
    // are content (code, URL, table cell); the text's length when there is none.
    static bool _sameCharAtEnd(QStringView text, int count, qsizetype contentFrom);
    static bool _sameTokenAtEnd(QStringView text, int count, qsizetype contentFrom);
    static bool _sameSubstringAtEnd(QStringView text, int count, qsizetype contentFrom);
    static bool _sameCharAtEnd(QStringView text, int count) { return _sameCharAtEnd(text, count, text.size()); }
    static bool _sameTokenAtEnd(QStringView text, int count) { return _sameTokenAtEnd(text, count, text.size()); }
    static bool _sameSubstringAtEnd(QStringView text, int count)
    {
        return _sameSubstringAtEnd(text, count, text.size());
    }

    // Where the inline code span, URL or table cell that holds the end of the
    // text begins (the earliest of them); the text's length when none does.
    static qsizetype contentRegionStart(QStringView text);
    // The same for the text of the last update, kept up as the text grows.
    qsizetype _trackedRegionStart(QStringView text) const;

private:
    static bool check(QStringView text, int count, qsizetype contentFrom);
    void scan(QStringView text, qsizetype from);

    qsizetype m_scanned = 0;
    bool m_inFence = false;
    // Where the open fence's first line begins.
    qsizetype m_fenceStart = 0;
    qsizetype m_lineStart = 0;
    int m_leadingSpaces = 0;
    int m_fenceRun = 0;
    QChar m_fenceChar;
    bool m_lineDone = false;
    // The content regions of the current line and word, tracked per character
    // so each update costs the same early and late in a long reply.
    int m_rowLeading = 0;
    bool m_rowDecided = false;
    bool m_isRow = false;
    qsizetype m_lastPipe = -1;
    int m_tickRun = 0;
    int m_openTicks = 0;
    qsizetype m_openEnd = 0;
    qsizetype m_wordStart = 0;
    bool m_wordIsLink = false;
};
