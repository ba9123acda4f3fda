#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Splits a streamed UTF-8 body (server-sent events, NDJSON) into lines at "\n".
// Multi-byte characters split across network reads are decoded whole; the
// piece after the last "\n" is carried over to the next read. The work per
// read depends only on that read's size, not on how much came before.
class StreamLineSplitter
{
public:
    // Decodes `bytes` and returns the lines it completed (without the "\n").
    QStringList feed(QByteArrayView bytes);
    // At the end of the body: the unterminated last line, when it is not blank,
    // so a final event written without a newline is not lost.
    std::optional<QString> finish();
    // The body held malformed UTF-8.
    bool hasDecodeError() const { return m_decodeError; }
    const QString &leftover() const { return m_buffer; }

private:
    QString decode(QByteArrayView bytes);

    QByteArray m_pending; // the start of a character whose other bytes have not arrived
    QString m_buffer;
    bool m_decodeError = false;
};
