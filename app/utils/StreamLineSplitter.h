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
class StreamLineSplitter
{
public:
    // Returns the lines that `bytes` completed (without their line ends).
    QStringList feed(QByteArrayView bytes);
    // At the end of the body: the unterminated last line, when it is not blank,
    // so a final event written without a line end is not lost.
    std::optional<QString> finish();
    // The body held malformed UTF-8 (also a character cut off by the end).
    bool hasDecodeError() const { return m_decodeError; }
    // Bytes of the unfinished line waiting for its line end.
    qsizetype leftoverSize() const { return m_partial.size(); }

private:
    QString decode(QByteArrayView bytes);

    QByteArray m_partial;
    bool m_afterCarriageReturn = false; // a "\n" right after it ends no further line
    bool m_decodeError = false;
    bool m_atStreamStart = true; // the next decoded line is the stream's first
};
