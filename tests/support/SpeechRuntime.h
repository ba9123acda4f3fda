#pragma once

#include "support/TestPaths.h"

#include "services/speech/SherpaOnnxLibrary.h"

#include <QDir>
#include <QString>

// The speech runtime the build lays out (build/runtime: the engine's libraries
// and parvel-speech-worker).
namespace SpeechRuntime
{
inline QString dir()
{
    return QDir(TestPaths::binaryDir()).filePath(QStringLiteral("runtime"));
}
inline const sherpa::Api *api()
{
    SherpaOnnxLibrary::setRuntimeDirForTesting(dir());
    return SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath());
}
} // namespace SpeechRuntime

#include <QFile>

// The speech test assets that scripts/test-peers.sh writes (the tiny Whisper
// model and its archive, the Silero model, the spoken WAV).
namespace SpeechAssets
{
inline QString dir()
{
    const QString fromEnv = qEnvironmentVariable("PARVEL_SPEECH_ASSETS");
    if (!fromEnv.isEmpty()) return fromEnv;
    QString cache = qEnvironmentVariable("PARVEL_PEERS_DIR");
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache/parvel-peers");
    QFile file(QDir(cache).filePath(QStringLiteral("speech-assets.path")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}
inline QString file(const QString &name)
{
    return QDir(dir()).filePath(name);
}
inline bool present()
{
    return !dir().isEmpty() && QFile::exists(file(QStringLiteral("speech.wav")));
}
inline constexpr const char *kMissing = "speech test assets are missing: run scripts/test-peers.sh";
// What the tiny model always says.
inline constexpr const char *kTinyText = "Tiny model says hello";
} // namespace SpeechAssets
