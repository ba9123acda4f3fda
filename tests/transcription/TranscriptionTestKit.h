#pragma once

#include "support/SpeechRuntime.h"
#include "support/TestPaths.h"

#include "services/downloads/ModelDownloadService.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Audio made on the spot (the speech assets of scripts/test-peers.sh are SpeechAssets).
namespace TranscriptionKit
{
// sox with an argument vector; true when it wrote its output.
inline bool sox(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("sox"), arguments);
    if (!process.waitForFinished(120000)) return false;
    if (process.exitCode() != 0) qWarning().noquote() << process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A 16-bit PCM WAV written by hand; `declaredBytes` overrides the data size in the header.
inline void writePcmWav(const QString &path, int rate, const QVector<qint16> &samples, qint64 declaredBytes = -1)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(declaredBytes >= 0 ? declaredBytes : samples.size() * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (const qint16 sample : samples)
        out << sample;
}

inline QVector<qint16> toneSamples(int rate, double seconds)
{
    QVector<qint16> samples(int(rate * seconds));
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = qint16(8000 * std::sin(2 * 3.14159265 * 440 * i / rate));
    return samples;
}

// The tiny model with token times (tools/tinyspeech-onnx/timed.py), written
// once per test process; empty when the system's Python cannot write it.
inline QString timedModelDir()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        if (!dir.isValid()) return false;
        const QString tool =
            QDir(TestPaths::appSourceDir()).filePath(QStringLiteral("../tools/tinyspeech-onnx/timed.py"));
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-B"), tool, dir.path()});
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0 && QFile::exists(dir.filePath(QStringLiteral("tiny-decoder.onnx")));
    }();
    return written ? dir.path() : QString();
}

inline QStringList decodeLeftovers()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("decode_*.wav")}, QDir::Files);
}
} // namespace TranscriptionKit

// A temporary app folder with its own database and preferences; with
// installModels(), the tiny Whisper model and the Silero model in it.
class TranscriptionHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        DatabaseService::closeForTesting();
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        ModelDownloadService::instance().resetForTesting(preferences.get());
        SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
    }
    void TearDown() override
    {
        DatabaseService::closeForTesting();
        ModelDownloadService::instance().resetForTesting(nullptr);
        AppPaths::setRootForTesting(QString());
    }
    static bool copyInto(const QString &from, const QString &to)
    {
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::remove(to);
        return QFile::copy(from, to);
    }
    // The tiny model (with token times when `timed`) and the Silero model.
    void installModels(bool timed = false)
    {
        const QString root = WhisperModelManager::modelsRoot();
        const QString tiny =
            timed ? TranscriptionKit::timedModelDir() : SpeechAssets::file(QStringLiteral("sherpa-onnx-whisper-tiny"));
        ASSERT_FALSE(tiny.isEmpty()) << "the timed tiny model could not be written";
        for (const QString &name : QDir(tiny).entryList(QDir::Files))
            ASSERT_TRUE(copyInto(QDir(tiny).filePath(name),
                                 QDir(root).filePath(QStringLiteral("sherpa-onnx-whisper-tiny/") + name)));
        ASSERT_TRUE(copyInto(SpeechAssets::file(QStringLiteral("silero_vad.onnx")),
                             QDir(root).filePath(QStringLiteral("silero_vad.onnx"))));
        WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
        ASSERT_TRUE(WhisperModelManager::instance().isModelReady());
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
};
