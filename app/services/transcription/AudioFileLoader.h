#pragma once

#include <QString>
#include <QVector>

#include <stdexcept>

#include <qcoro/qcorotask.h>

// A failure of the transcription subsystem whose text the job shows.
class TranscriptionError : public std::runtime_error
{
public:
    explicit TranscriptionError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Brings any audio file into 16 kHz mono samples in -1..1. WAV files are read
// with the speech library's reader; other formats (and a WAV it cannot read)
// are first converted to WAV by the host's audio-decode channel. Reading and
// resampling run on the thread pool.
class AudioFileLoader
{
public:
    static constexpr const char *kChannel = "net.zelqor.parvel/audio_decode";

    static AudioFileLoader &instance();

    // Throws TranscriptionError ("Could not read audio from …", "Audio conversion failed for …").
    QCoro::Task<QVector<float>> load16kMono(QString path);
    // A private copy under "transcriptions/audio" of the support folder; throws
    // TranscriptionError when the copy fails. Copies never share a name.
    QString copyToTranscriptionStorage(const QString &path);
    static QString storageDir();

    // Linear interpolation from `rate` to 16 kHz.
    static QVector<float> _resample(const QVector<float> &samples, int rate);

private:
    QCoro::Task<QString> _convertToWav(QString path);
};
