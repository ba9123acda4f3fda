#pragma once

#include <QString>

struct TranscriptionJob;

// The small texts the transcription screens share.
namespace TranscriptionTexts
{
// "mm:ss" with minutes not limited (3,600,000 ms reads 60:00).
QString formatDialogMs(double ms);
// "mm:ss" with the seconds held within 0..999,999.
QString formatCardMs(double ms);
// The quality label and hint of a Whisper catalogue row.
QString qualityLabel(const QString &modelId);
QString qualityHint(const QString &modelId);
// The line under a running model download.
QString downloadLine(double progress);
// A job's status line in the job list.
QString jobStatusLine(const TranscriptionJob &job);
} // namespace TranscriptionTexts
