#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Splits a streamed UTF-8 body (server-sent events, NDJSON) into lines at
// "\n", "\r\n" or "\r", the three line ends that event streams allow. The
// bytes are split first and each complete line is decoded whole, so a
// character or a "\r\n" split across network reads comes out right. The work
// per read depends only on that read's size and the unfinished line carried
// over, not on how much came before.
//
// A line may be at most `maxLineBytes` long (without its line end). A longer
// one is never kept whole: the splitter stops at it, gives the lines completed
// before it and reports `lineTooLong()`; later bytes are ignored. A line of
// malformed UTF-8 ends the splitting the same way, reported by
// `hasDecodeError()`.
class StreamLineSplitter
{
public:
    // One event of a chat stream is a few kilobytes; a whole reply in one line
    // stays far below this.
    static constexpr qsizetype kDefaultMaxLineBytes = 8 * 1024 * 1024;

    explicit StreamLineSplitter(qsizetype maxLineBytes = kDefaultMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Returns the lines that `bytes` completed (without their line ends).
    QStringList feed(QByteArrayView bytes);
    // At the end of the body: the unterminated last line, when it is not blank,
    // so a final event written without a line end is not lost.
    std::optional<QString> finish();
    // The body held malformed UTF-8 (also a character cut off by the end); the
    // splitter gives nothing from that line on.
    bool hasDecodeError() const { return m_decodeError; }
    // Bytes of the unfinished line waiting for its line end.
    qsizetype leftoverSize() const { return m_partial.size(); }
    // A line passed the cap; the splitter gives nothing more.
    bool lineTooLong() const { return m_lineTooLong; }
    qsizetype maxLineBytes() const { return m_maxLineBytes; }

private:
    QString decode(QByteArrayView bytes);

    QByteArray m_partial;
    qsizetype m_maxLineBytes;
    bool m_lineTooLong = false;
    bool m_afterCarriageReturn = false; // a "\n" right after it ends no further line
    bool m_decodeError = false;
    bool m_atStreamStart = true; // the next decoded line is the stream's first
};
