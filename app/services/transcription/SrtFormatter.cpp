/*
 * Renders segments as text in one pass, either as numbered cues with a time range or as one line
 * per segment. Both forms trim each segment and leave out those that are blank.
 */
#include "services/transcription/SrtFormatter.h"

#include <QStringList>

QString SrtFormatter::_formatSrtTime(qint64 ms)
{
    if (ms < 0) ms = 0;
    // 3725042 ms splits into 1 h, 2 min, 5 s and 42 ms and is written 01:02:05,042.
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms % 3600000) / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    const qint64 millis = ms % 1000;
    return QStringLiteral("%1:%2:%3,%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

QString SrtFormatter::srt(const QList<TranscriptionSegment> &segments)
{
    QString out;
    int number = 0;
    for (const TranscriptionSegment &segment : segments) {
        const QString text = segment.text.trimmed();
        if (text.isEmpty()) continue;
        // Counted after the blank check, so cue numbers stay consecutive when a segment is
        // dropped.
        ++number;
        out += QString::number(number) + u'\n';
        out += _formatSrtTime(segment.startMs) + QStringLiteral(" --> ") + _formatSrtTime(segment.endMs) + u'\n';
        out += text + u'\n';
        out += u'\n';
    }
    return out.trimmed();
}

QString SrtFormatter::plainText(const QList<TranscriptionSegment> &segments)
{
    QStringList texts;
    for (const TranscriptionSegment &segment : segments) {
        const QString text = segment.text.trimmed();
        if (!text.isEmpty()) texts << text;
    }
    return texts.join(u'\n').trimmed();
}
