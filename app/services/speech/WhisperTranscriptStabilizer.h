#pragma once

#include <QString>
#include <QStringList>

// Calms Whisper's text: collapses repeated words, word groups and sentences,
// and decides whether a new provisional text may replace the one shown.
// Pure functions, used by live recognition and file transcription.
namespace WhisperTranscriptStabilizer
{
// Lower-cased, without runs of characters that are neither letters, digits nor
// whitespace, whitespace runs as one blank, trimmed (comparisons only).
QString normalized(const QString &text);
// The text split at runs of whitespace, empty pieces dropped.
QStringList words(const QString &text);

QString collapseRepeats(const QString &text);
QString collapseDuplicateSentences(const QString &text);
QString collapseRepeatedNgrams(const QString &text);
bool shouldAcceptInterimUpdate(const QString &previous, const QString &next);
bool sharePrefix(const QStringList &a, const QStringList &b, int count);
} // namespace WhisperTranscriptStabilizer
