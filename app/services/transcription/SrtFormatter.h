#pragma once

#include "services/transcription/TranscriptionJob.h"

#include <QList>
#include <QString>

// A job's segments as SubRip subtitles and as plain text.
namespace SrtFormatter
{
QString srt(const QList<TranscriptionSegment> &segments);
QString plainText(const QList<TranscriptionSegment> &segments);
// "HH:MM:SS,mmm"; hours are not wrapped at 24.
QString _formatSrtTime(qint64 ms);
} // namespace SrtFormatter
