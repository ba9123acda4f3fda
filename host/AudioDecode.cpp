/*
 * Turns an audio file into a WAV file held whole in memory on the way: convertAudioToWav has the
 * lazily loaded module decode into one byte array, then writeWavFile gets the matching header from
 * wavHeader and saves both together. The output path is not touched until decoding has succeeded,
 * so a failed decode leaves an existing file as it was.
 */
#include "AudioDecode.h"

#include "lazy/AudioDecodeModule.h"
#include "utils/LazyModule.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace
{

// The value's type sets the field's width, so callers cast first: quint16(1) appends the bytes 01
// 00 on any host.
template <typename T> void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

namespace AudioDecode
{

std::optional<QByteArray> wavHeader(quint64 dataSize, qint64 sampleRate, qint64 channels, qint64 bitsPerSample)
{
    constexpr quint64 max32 = std::numeric_limits<quint32>::max();
    constexpr qint64 max16 = std::numeric_limits<quint16>::max();
    if (dataSize > kMaxWavDataBytes || sampleRate < 1 || quint64(sampleRate) > max32 || channels < 1 ||
        channels > max16 || bitsPerSample < 1 || bitsPerSample > max16)
        return std::nullopt;
    // Neither product can overflow before the check below: a 32-bit rate times two 16-bit factors
    // stays under 2^64. For 16000 Hz, one channel and 16 bits this gives 32000 bytes a second and
    // blocks of 2 bytes.
    const quint64 byteRate = quint64(sampleRate) * quint64(channels) * quint64(bitsPerSample) / 8;
    const qint64 blockAlign = channels * bitsPerSample / 8;
    if (byteRate > max32 || blockAlign > max16) return std::nullopt;

    QByteArray header;
    header.reserve(44);
    header.append("RIFF", 4);
    // The RIFF size leaves out the 8 bytes up to its own end, hence 36 and not 44.
    appendLittleEndian(header, quint32(36 + dataSize));
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendLittleEndian(header, quint32(16));
    appendLittleEndian(header, quint16(1));
    appendLittleEndian(header, quint16(channels));
    appendLittleEndian(header, quint32(sampleRate));
    appendLittleEndian(header, quint32(byteRate));
    appendLittleEndian(header, quint16(blockAlign));
    appendLittleEndian(header, quint16(bitsPerSample));
    header.append("data", 4);
    appendLittleEndian(header, quint32(dataSize));
    return header;
}

std::optional<QString> writeWavFile(const QByteArray &pcm, qint64 sampleRate, qint64 channels, qint64 bitsPerSample,
                                    const QString &path)
{
    const std::optional<QByteArray> header = wavHeader(quint64(pcm.size()), sampleRate, channels, bitsPerSample);
    if (!header) {
        // wavHeader doesn't tell which check failed, so the size is tested again to pick the
        // message.
        return quint64(pcm.size()) > kMaxWavDataBytes ? tooLongForWav
                                                      : QStringLiteral("Unsupported WAV format (%1 Hz, %2 channels, "
                                                                       "%3 bits)")
                                                            .arg(sampleRate)
                                                            .arg(channels)
                                                            .arg(bitsPerSample);
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("Could not create the folder %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // A short write skips commit, so the target keeps its old content. The error text is copied
    // first because cancelWriting replaces it with its own.
    if (file.write(*header + pcm) != header->size() + pcm.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    return std::nullopt;
}

std::optional<QString> convertAudioToWav(const QString &sourcePath, const QString &outputPath, qint64 sampleRate,
                                         quint64 maxDataBytes)
{
    if (sampleRate < 1 || sampleRate > std::numeric_limits<int>::max() / 2)
        return QStringLiteral("Unsupported sample rate %1").arg(sampleRate);
    // FFmpeg comes with the module, loaded by the first conversion.
    QString why;
    const auto *module = ModuleLoader::shared().interface<AudioDecodeModule>(&why);
    if (!module) return QStringLiteral("Cannot load the audio decoder: ") + why;
    QByteArray pcm;
    // A caller can lower the limit but not raise it past what wavHeader accepts.
    if (auto failed =
            module->decodeToMonoPcm(sourcePath, int(sampleRate), std::min(maxDataBytes, kMaxWavDataBytes), &pcm))
        return failed;
    if (pcm.isEmpty()) return emptyPcmOutput;
    return writeWavFile(pcm, sampleRate, 1, 16, outputPath);
}

} // namespace AudioDecode
