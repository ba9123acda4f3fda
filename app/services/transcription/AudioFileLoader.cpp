/*
 * Turns an audio file into 16 kHz mono float samples, and makes stored copies of source files. A
 * WAV goes first to the speech library's reader on the thread pool; other formats, and a WAV that
 * fails there, are converted by the host into a temporary WAV. That carrier file is read in slices
 * when its header has the expected plain layout, otherwise by the library, and is then deleted.
 * Pool code reports failure through flags and empty values, which load16kMono turns into
 * TranscriptionError.
 */
#include "services/transcription/AudioFileLoader.h"

#include "services/channels/MethodChannel.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/storage/AppPaths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// The default state, no samples and rate 0, stands for a failed read; usableWave tests for it.
struct LoadedWave {
    QVector<float> samples;
    int sampleRate = 0;
};

// Runs on the thread pool: the library's reader, then the copy out of its buffer.
LoadedWave readWaveFile(const QString &path)
{
    LoadedWave out;
    QString error;
    const sherpa::Api *api = SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath(), &error);
    if (!api) {
        qWarning().noquote() << QStringLiteral("AudioFileLoader: ") + error;
        return out;
    }
    if (!QFileInfo(path).isFile()) return out;
    // The library takes a C string, so the path is converted to the file system's encoding. The
    // byte array must stay alive through the call.
    const QByteArray encoded = QFile::encodeName(path);
    const sherpa::Wave *wave = api->ReadWave(encoded.constData());
    if (!wave) return out;
    if (wave->samples && wave->num_samples > 0) {
        // The samples are copied because FreeWave below releases the library's buffer. An empty
        // wave leaves the failure state but still has to be freed.
        out.samples = QVector<float>(wave->samples, wave->samples + wave->num_samples);
        out.sampleRate = wave->sample_rate;
    }
    api->FreeWave(wave);
    return out;
}

bool usableWave(const LoadedWave &wave)
{
    return !wave.samples.isEmpty() && wave.sampleRate > 0;
}

QVector<float> readAndResample(const QString &path, bool *ok)
{
    LoadedWave wave = readWaveFile(path);
    *ok = usableWave(wave);
    if (!*ok) return {};
    // At the target rate the samples are moved out, which spares a second buffer the size of the
    // clip.
    if (wave.sampleRate == 16000) return std::move(wave.samples);
    return AudioFileLoader::_resample(wave.samples, wave.sampleRate);
}

struct ReadOutcome {
    QVector<float> samples;
    bool ok = false;
};

// The host's converted file (a plain 44-byte header, 16-bit mono PCM), read
// in slices straight into the samples: the library's reader holds the whole
// clip twice, which for an hour is some 460 MB at once. Anything else in the
// header leaves it to the library's reader (nullopt).
std::optional<QVector<float>> readCarrierWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray header = file.read(44);
    if (header.size() != 44) return std::nullopt;
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    // These are the fixed offsets of a canonical WAV header: a 16-byte format block, PCM, one
    // channel, 16,000 Hz, 16 bits, then the data block directly. A file with an extra block before
    // its data fails the last test and goes to the library's reader.
    if (!header.startsWith("RIFF") || header.mid(8, 8) != "WAVEfmt " || qFromLittleEndian<quint32>(h + 16) != 16 ||
        qFromLittleEndian<quint16>(h + 20) != 1 || qFromLittleEndian<quint16>(h + 22) != 1 ||
        qFromLittleEndian<quint32>(h + 24) != 16000 || qFromLittleEndian<quint16>(h + 34) != 16 ||
        header.mid(36, 4) != "data")
        return std::nullopt;
    const qint64 declared = qint64(qFromLittleEndian<quint32>(h + 40));
    // The declared size is capped by the bytes really present, so a header that promises too much
    // cannot inflate the allocation. A 32,044-byte file declaring 32,000 data bytes gives 16,000
    // samples, one second.
    const qint64 count = std::min(declared, file.size() - 44) / 2;
    if (count <= 0) return std::nullopt;
    QVector<float> samples(count);
    // Each full read is 524,288 samples or 1 MiB, about 33 seconds of audio; an hour takes 110
    // reads.
    constexpr qint64 kSlice = 1 << 19; // samples per read
    QByteArray slice;
    for (qint64 at = 0; at < count; at += kSlice) {
        const qint64 n = std::min(kSlice, count - at);
        slice = file.read(n * 2);
        // A short read discards the partial result, and the caller then tries the library's reader
        // on the whole file.
        if (slice.size() != n * 2) return std::nullopt;
        const auto *pcm = reinterpret_cast<const uchar *>(slice.constData());
        for (qint64 i = 0; i < n; ++i)
            samples[at + i] = float(qFromLittleEndian<qint16>(pcm + 2 * i)) / 32768.0f;
    }
    return samples;
}

// `removeAfter`: the file is only a carrier and goes once read (deleting a
// file of an hour's audio takes long enough to stall the UI thread).
QCoro::Task<ReadOutcome> readOnPool(QString path, bool removeAfter = false)
{
    QFuture<ReadOutcome> work = QtConcurrent::run([path, removeAfter] {
        ReadOutcome outcome;
        // Only carrier files take the sliced path; a user's own WAV goes straight to the library's
        // reader.
        std::optional<QVector<float>> carrier = removeAfter ? readCarrierWav(path) : std::nullopt;
        if (carrier) {
            outcome.samples = std::move(*carrier);
            outcome.ok = true;
        } else {
            outcome.samples = readAndResample(path, &outcome.ok);
        }
        // Runs after both reading attempts and whatever their outcome, so a carrier that could not
        // be read does not stay in the temporary folder.
        if (removeAfter) QFile::remove(path);
        return outcome;
    });
    co_return co_await work;
}

// Names that no earlier call handed out, even within one millisecond.
QString uniquePath(const QString &dir, const QString &prefix, const QString &suffix)
{
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    QString candidate = QDir(dir).filePath(prefix + stamp + suffix);
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = QDir(dir).filePath(prefix + stamp + u'-' + QString::number(n) + suffix);
    return candidate;
}
} // namespace

AudioFileLoader &AudioFileLoader::instance()
{
    static AudioFileLoader loader;
    return loader;
}

QString AudioFileLoader::storageDir()
{
    return QDir(AppPaths::supportDir()).filePath(QStringLiteral("transcriptions/audio"));
}

QVector<float> AudioFileLoader::_resample(const QVector<float> &samples, int rate)
{
    if (rate <= 0 || samples.isEmpty()) return {};
    const double ratio = double(rate) / 16000.0;
    // Rounding down keeps the output within the input's duration: 7 samples at 48,000 Hz have
    // ratio 3 and give 2 outputs, taken at positions 0 and 3.
    const qsizetype length = qsizetype(std::floor(double(samples.size()) / ratio));
    QVector<float> out(length);
    const qsizetype n = samples.size();
    for (qsizetype i = 0; i < length; ++i) {
        const double position = double(i) * ratio;
        const qsizetype k = qsizetype(std::floor(position));
        const double fraction = position - double(k);
        if (k + 1 < n) {
            // Each output is weighted by its distance to the two neighbours. From 8,000 Hz the
            // ratio is 0.5, so output 1 lies at position 0.5 and is the mean of samples 0 and 1.
            out[i] = float(double(samples[k]) * (1.0 - fraction) + double(samples[k + 1]) * fraction);
        } else if (k < n) {
            // The last input sample has no right neighbour and is repeated. With 3 samples at
            // 8,000 Hz, output 5 lies at position 2.5 and takes sample 2.
            out[i] = samples[k];
        } else {
            out[i] = 0.0f;
        }
    }
    return out;
}

QCoro::Task<QString> AudioFileLoader::_convertToWav(QString path)
{
    const QString name = QFileInfo(path).fileName();
    const QString output = uniquePath(QDir::tempPath(), QStringLiteral("decode_"), QStringLiteral(".wav"));
    QVariantMap arguments;
    arguments.insert(QStringLiteral("sourcePath"), path);
    arguments.insert(QStringLiteral("outputPath"), output);
    arguments.insert(QStringLiteral("sampleRate"), 16000);
    const MethodChannel channel(QString::fromLatin1(kChannel), ChannelSide::App);
    const QString method = QStringLiteral("convertToWav");
    const QVariant argumentValue(arguments);
    // The coroutine is suspended while the host converts, so the calling thread's event loop keeps
    // running.
    const MethodResult result = co_await channel.invokeMethod(method, argumentValue);
    if (!result.isSuccess()) {
        // The host may have left a partial file behind before it failed.
        QFile::remove(output);
        qWarning().noquote()
            << QStringLiteral("AudioFileLoader: conversion of %1 failed: %2").arg(name, result.failureText());
        throw TranscriptionError(QStringLiteral("Audio conversion failed for ") + name);
    }
    // The path the host reports is the one used, and a success reply counts only if a file is
    // there. The caller takes over that file and has to delete it.
    const QString written = result.value.toString();
    if (written.isEmpty() || !QFileInfo(written).isFile()) {
        QFile::remove(output);
        throw TranscriptionError(QStringLiteral("Audio conversion failed for ") + name);
    }
    co_return written;
}

QCoro::Task<QVector<float>> AudioFileLoader::load16kMono(QString path)
{
    const QString failure = QStringLiteral("Could not read audio from ") + path;
    // Only the extension decides, in any letter case: "Talk.WAV" is tried directly, while WAV data
    // under another name goes through conversion.
    const bool isWav = QFileInfo(path).suffix().toLower() == QLatin1String("wav");
    if (isWav) {
        // Called without removeAfter, because this is the caller's own file and must remain.
        ReadOutcome direct = co_await readOnPool(path);
        if (direct.ok) co_return std::move(direct.samples);
        // A WAV in an encoding the reader does not know may still convert.
        if (!QFileInfo(path).isFile()) throw TranscriptionError(failure);
    }
    QString converted;
    try {
        converted = co_await _convertToWav(path);
    } catch (const TranscriptionError &) {
        // For a WAV the direct read failed first, so the user gets the general read error; other
        // formats keep the conversion message with the file name.
        if (isWav) throw TranscriptionError(failure);
        throw;
    }
    // The converted file is only a carrier: about 115 MB per hour of audio.
    ReadOutcome outcome = co_await readOnPool(converted, true);
    if (!outcome.ok) throw TranscriptionError(failure);
    co_return std::move(outcome.samples);
}

QString AudioFileLoader::copyToTranscriptionStorage(const QString &path)
{
    const QString dir = storageDir();
    // storageDir only names the folder, so it is created here before the first copy. mkpath also
    // succeeds when the folder already exists.
    if (!QDir().mkpath(dir)) throw TranscriptionError(QStringLiteral("Could not create ") + dir);
    const QString name = QFileInfo(path).fileName();
    // The time stamp goes in front and the original name stays at the end with its extension:
    // "talk.mp3" at stamp 1000 becomes "1000_talk.mp3".
    const QString target = uniquePath(dir, QString(), u'_' + name);
    // QFile::copy refuses to overwrite, so an existing target leads to the exception and not to a
    // replaced recording.
    if (!QFile::copy(path, target)) throw TranscriptionError(QStringLiteral("Could not copy ") + path);
    return target;
}
