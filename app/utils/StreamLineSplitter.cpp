#include "StreamLineSplitter.h"

#include <QStringDecoder>

namespace
{

// Length of the incomplete UTF-8 sequence at the end of `b` (0 when it ends on a boundary).
qsizetype incompleteTail(QByteArrayView b)
{
    const qsizetype n = b.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(b[n - back]);
        if ((c & 0xC0) == 0x80) {
            continue; // continuation byte: look further back for the lead byte
        }
        const qsizetype need = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

} // namespace

QString StreamLineSplitter::decode(QByteArrayView bytes)
{
    QByteArray data;
    QByteArrayView view = bytes;
    if (!m_pending.isEmpty()) {
        data = m_pending + bytes.toByteArray();
        m_pending.clear();
        view = data;
    }
    const qsizetype tail = incompleteTail(view);
    if (tail > 0) {
        m_pending = view.last(tail).toByteArray();
        view = view.first(view.size() - tail);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(view);
    if (decoder.hasError()) {
        m_decodeError = true;
    }
    return text;
}

QStringList StreamLineSplitter::feed(QByteArrayView bytes)
{
    QStringList lines;
    const QString text = decode(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        if (nl < 0) {
            break;
        }
        if (m_buffer.isEmpty()) {
            lines.append(text.mid(start, nl - start));
        } else {
            m_buffer.append(QStringView(text).mid(start, nl - start));
            lines.append(m_buffer);
            m_buffer.clear();
        }
        start = nl + 1;
    }
    m_buffer.append(QStringView(text).mid(start));
    return lines;
}

std::optional<QString> StreamLineSplitter::finish()
{
    // A character cut off by the end of the body is malformed.
    if (!m_pending.isEmpty()) {
        m_decodeError = true;
        m_pending.clear();
    }
    QString rest = std::exchange(m_buffer, QString());
    if (rest.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return rest;
}
