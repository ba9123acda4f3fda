#pragma once

#include "support/SpeechRuntime.h"
#include "support/TestPaths.h"

#include "services/speech/KokoroModelManager.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The tiny voice packs of tools/tinyspeech-onnx/tinyvoice.py, written once per
// test process: a Piper-shaped German pack and a Kokoro-shaped multilingual
// pack, both read by the real speech engine in parvel-speech-worker.
namespace TinyVoicePacks
{
inline constexpr const char *kPiperPack = "vits-piper-de_DE-thorsten-medium-fp16";
inline constexpr const char *kKokoroPack = "kokoro-multi-lang-v1_0";

inline QString write(const QString &kind)
{
    static QTemporaryDir dir;
    const QString out = dir.filePath(kind);
    if (QFileInfo::exists(out)) return out;
    const QString tool =
        QDir(TestPaths::appSourceDir()).filePath(QStringLiteral("../tools/tinyspeech-onnx/tinyvoice.py"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-B"), tool, kind, out});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) return {};
    return out;
}

// The runtime folder the build lays out (the engine's libraries and the worker).
inline void useBuildRuntime()
{
    SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
}

// Links the pack into the models folder of the current support folder; false
// when it could not be written.
inline bool install(const char *kind, const char *assetId)
{
    const QString pack = write(QString::fromLatin1(kind));
    if (pack.isEmpty()) return false;
    const QString target = QDir(KokoroModelManager::modelsRoot()).filePath(QString::fromLatin1(assetId));
    // Readiness questions leave an empty folder behind (never a link's target: rmdir takes empty ones only).
    if (QFileInfo(target).isSymLink())
        QFile::remove(target);
    else
        QDir().rmdir(target);
    return QFile::link(pack, target) && KokoroModelManager::instance().isAssetReady(QString::fromLatin1(assetId));
}

// Runs the event loop until done() holds or the time is up.
template <typename F> bool waitUntil(F done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
} // namespace TinyVoicePacks

// A temporary support folder holding the tiny packs where the pack manager
// looks, with its own preferences for the crash guard.
class TinyVoiceHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        AppPaths::setRootForTesting(home.path());
        TinyVoicePacks::useBuildRuntime();
        preferences = std::make_unique<Preferences>(home.filePath(QStringLiteral("prefs.json")));
    }
    void TearDown() override
    {
        AppPaths::setRootForTesting(QString());
        SherpaOnnxLibrary::setRuntimeDirForTesting(QString());
    }
    bool installPiper() { return TinyVoicePacks::install("vits", TinyVoicePacks::kPiperPack); }
    bool installKokoro() { return TinyVoicePacks::install("kokoro", TinyVoicePacks::kKokoroPack); }

    QTemporaryDir home;
    QTemporaryDir clips;
    std::unique_ptr<Preferences> preferences;
};
