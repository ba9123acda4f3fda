#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Audio files of any format the decoder reads, turned into 16-bit mono PCM WAV
// files for the transcriber. Each function returns no value on success and the
// failure's description otherwise.
namespace AudioDecode
{

// The header's 32-bit RIFF size holds 36 + the data size, so this is the most
// PCM one WAV file can carry.
constexpr quint64 kMaxWavDataBytes = 0xFFFFFFFFull - 36;

inline const QString noAudioTrack = QStringLiteral("No audio track");
inline const QString readerFailed = QStringLiteral("Reader failed");
inline const QString emptyPcmOutput = QStringLiteral("Empty PCM output");
inline const QString tooLongForWav = QStringLiteral("Decoded audio is too long for a WAV file (over 4 GiB)");

// The canonical 44-byte header for that much PCM, or nothing when a field would
// not fit its width (the sizes and rates in 32 bits, the rest in 16).
std::optional<QByteArray> wavHeader(quint64 dataSize, qint64 sampleRate, qint64 channels, qint64 bitsPerSample);

// Writes header and PCM to `path` in one go, creating missing folders; an
// existing file is replaced only once the new one is complete.
std::optional<QString> writeWavFile(const QByteArray &pcm, qint64 sampleRate, qint64 channels, qint64 bitsPerSample,
                                    const QString &path);

// Decodes the first audio track of `sourcePath`, mixed down to one channel and
// resampled to `sampleRate`, and writes it with writeWavFile. Decoding stops
// with tooLongForWav as soon as the PCM passes `maxDataBytes`.
std::optional<QString> convertAudioToWav(const QString &sourcePath, const QString &outputPath, qint64 sampleRate,
                                         quint64 maxDataBytes = kMaxWavDataBytes);

} // namespace AudioDecode
