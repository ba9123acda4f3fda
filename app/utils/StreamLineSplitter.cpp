#include "StreamLineSplitter.h"

#include <QStringDecoder>

QString StreamLineSplitter::decode(QByteArrayView bytes)
{
    // Lines are decoded whole, so no state carries between them; what the
    // stream as a whole decodes is decided here: a byte-order mark is dropped
    // at the start of the stream only, and kept as text anywhere else.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        m_decodeError = true;
    }
    if (m_atStreamStart) {
        m_atStreamStart = false;
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    }
    return text;
}

QStringList StreamLineSplitter::feed(QByteArrayView bytes)
{
    QStringList lines;
    if (m_lineTooLong || m_decodeError) return lines;
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' && m_afterCarriageReturn) {
            // The second half of a "\r\n", possibly from the next read.
            m_afterCarriageReturn = false;
            start = i + 1;
            continue;
        }
        m_afterCarriageReturn = false;
        if (c != '\n' && c != '\r') {
            continue;
        }
        m_afterCarriageReturn = c == '\r';
        const QByteArrayView piece(data + start, i - start);
        if (m_partial.size() + piece.size() > m_maxLineBytes) {
            m_lineTooLong = true;
            m_partial.clear();
            return lines;
        }
        QString line;
        if (m_partial.isEmpty()) {
            line = decode(piece);
        } else {
            m_partial.append(piece);
            line = decode(m_partial);
            m_partial.clear();
        }
        // A malformed line ends the splitting; the lines before it stand.
        if (m_decodeError) return lines;
        lines.append(line);
        start = i + 1;
    }
    if (m_partial.size() + (size - start) > m_maxLineBytes) {
        m_lineTooLong = true;
        m_partial = QByteArray();
        return lines;
    }
    m_partial.append(data + start, size - start);
    return lines;
}

std::optional<QString> StreamLineSplitter::finish()
{
    m_afterCarriageReturn = false;
    if (m_lineTooLong || m_decodeError) return std::nullopt;
    const QByteArray rest = std::exchange(m_partial, QByteArray());
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    QString text = decode(rest);
    if (text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return text;
}
