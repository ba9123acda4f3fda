/*
 * Opens the engine's shared library, checks its version, fills the table of entry points and
 * publishes it for the whole process. A table is stored only when every symbol was found, so
 * callers see a complete one or nullptr. One mutex guards the table, the library object and the
 * test folder. The path functions only work out where the library should be; load() takes that
 * path as an argument and does not call them.
 */
#include "services/speech/SherpaOnnxLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace
{
// Not recursive: calling runtimeDir() or defaultLibraryPath() while load() holds it would
// deadlock.
QMutex g_loadMutex;
// Non-null means a load has succeeded. It owns the table, so callers must not delete the pointer
// they get.
std::unique_ptr<sherpa::Api> g_api;
// Kept for the life of the process (destroying a QLibrary does not unload it).
std::unique_ptr<QLibrary> g_library;
QString g_runtimeDirOverride;

// F is deduced from the slot, so the cast takes on the signature declared in Api; the compiler
// cannot check that against the library. missing is written only on failure.
template <typename F> bool resolveSherpaSymbol(QLibrary &library, const char *name, F &slot, QString &missing)
{
    // "ReadWave" is looked up as "SherpaOnnxReadWave", so names are passed without the prefix.
    const QByteArray symbol = QByteArray("SherpaOnnx") + name;
    slot = reinterpret_cast<F>(library.resolve(symbol.constData()));
    if (!slot) missing = QString::fromLatin1(symbol);
    return slot != nullptr;
}
} // namespace

namespace SherpaOnnxLibrary
{

// The lock is held throughout, so a second caller waits and then gets the first one's table. A
// failure leaves the globals untouched, and a later call may try again with another path.
const sherpa::Api *load(const QString &libraryPath, QString *error)
{
    QMutexLocker locker(&g_loadMutex);
    if (g_api) return g_api.get();
    // error may be null. On success it is left as it was, so callers should test the returned
    // pointer, not the text.
    const auto fail = [error](const QString &why) -> const sherpa::Api * {
        if (error) *error = QString::fromLatin1(kUnavailableMessage) + QStringLiteral(": ") + why;
        return nullptr;
    };
    if (!QFileInfo(libraryPath).isFile()) return fail(QStringLiteral("no library at ") + libraryPath);
    // Kept loaded for the life of the process: streams and detectors made
    // from it may outlive any one owner.
    auto library = std::make_unique<QLibrary>(libraryPath);
    if (!library->load()) return fail(library->errorString());
    // Value-initialised, so each slot is null until it is resolved.
    auto api = std::make_unique<sherpa::Api>();
    QString missing;
    // Resolved and called ahead of the rest, so that a library of another version is turned away
    // before any function that takes a structure is used.
    bool ok = resolveSherpaSymbol(*library, "GetVersionStr", api->GetVersionStr, missing);
    if (!ok) {
        // Needed on each refusal after a successful load(), because letting the QLibrary go out of
        // scope would leave the library mapped.
        library->unload();
        return fail(QStringLiteral("no ") + missing);
    }
    // Copied into a QString because the returned text lies in the library's memory, and the
    // message below is built after unload().
    const QString version = QString::fromLatin1(api->GetVersionStr());
    if (version != QLatin1String(sherpa::kSherpaOnnxVersion)) {
        library->unload();
        return fail(QStringLiteral("version %1 found, %2 required").arg(version, sherpa::kSherpaOnnxVersion));
    }
    // The chain stops at the first symbol not found, so missing names exactly that one.
    ok =
        resolveSherpaSymbol(*library, "CreateOfflineRecognizer", api->CreateOfflineRecognizer, missing) &&
        resolveSherpaSymbol(*library, "DestroyOfflineRecognizer", api->DestroyOfflineRecognizer, missing) &&
        resolveSherpaSymbol(*library, "CreateOfflineStream", api->CreateOfflineStream, missing) &&
        resolveSherpaSymbol(*library, "DestroyOfflineStream", api->DestroyOfflineStream, missing) &&
        resolveSherpaSymbol(*library, "AcceptWaveformOffline", api->AcceptWaveformOffline, missing) &&
        resolveSherpaSymbol(*library, "DecodeOfflineStream", api->DecodeOfflineStream, missing) &&
        resolveSherpaSymbol(*library, "GetOfflineStreamResultAsJson", api->GetOfflineStreamResultAsJson, missing) &&
        resolveSherpaSymbol(*library, "DestroyOfflineStreamResultJson", api->DestroyOfflineStreamResultJson, missing) &&
        resolveSherpaSymbol(*library, "CreateVoiceActivityDetector", api->CreateVoiceActivityDetector, missing) &&
        resolveSherpaSymbol(*library, "DestroyVoiceActivityDetector", api->DestroyVoiceActivityDetector, missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorAcceptWaveform", api->VoiceActivityDetectorAcceptWaveform,
                            missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorEmpty", api->VoiceActivityDetectorEmpty, missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorDetected", api->VoiceActivityDetectorDetected, missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorPop", api->VoiceActivityDetectorPop, missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorClear", api->VoiceActivityDetectorClear, missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorFront", api->VoiceActivityDetectorFront, missing) &&
        resolveSherpaSymbol(*library, "DestroySpeechSegment", api->DestroySpeechSegment, missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorReset", api->VoiceActivityDetectorReset, missing) &&
        resolveSherpaSymbol(*library, "VoiceActivityDetectorFlush", api->VoiceActivityDetectorFlush, missing) &&
        resolveSherpaSymbol(*library, "ReadWave", api->ReadWave, missing) &&
        resolveSherpaSymbol(*library, "FreeWave", api->FreeWave, missing) &&
        resolveSherpaSymbol(*library, "CreateOfflineTts", api->CreateOfflineTts, missing) &&
        resolveSherpaSymbol(*library, "DestroyOfflineTts", api->DestroyOfflineTts, missing) &&
        resolveSherpaSymbol(*library, "OfflineTtsSampleRate", api->OfflineTtsSampleRate, missing) &&
        resolveSherpaSymbol(*library, "OfflineTtsNumSpeakers", api->OfflineTtsNumSpeakers, missing) &&
        resolveSherpaSymbol(*library, "OfflineTtsGenerate", api->OfflineTtsGenerate, missing) &&
        resolveSherpaSymbol(*library, "DestroyOfflineTtsGeneratedAudio", api->DestroyOfflineTtsGeneratedAudio, missing);
    if (!ok) {
        library->unload();
        return fail(QStringLiteral("no ") + missing);
    }
    // Published only now, with version and symbols checked; from here on each call returns at the
    // early exit above.
    g_api = std::move(api);
    g_library = std::move(library);
    return g_api.get();
}

// Tries the test override, then the executable's own folder if the library is there, then the
// sibling folder: /opt/app/bin gives /opt/app/runtime. Needs a QCoreApplication to exist.
QString runtimeDir()
{
    {
        // Scoped so that the lock is released before the file system is touched.
        QMutexLocker locker(&g_loadMutex);
        if (!g_runtimeDirOverride.isEmpty()) return g_runtimeDirOverride;
    }
    const QString exeDir = QCoreApplication::applicationDirPath();
    // The worker itself lives in the runtime folder.
    if (QFileInfo::exists(QDir(exeDir).filePath(QString::fromLatin1(kLibraryFileName)))) return exeDir;
    // The folder is not checked here; a wrong one shows up as load()'s "no library at" failure.
    return QDir::cleanPath(QDir(exeDir).absoluteFilePath(QStringLiteral("../runtime")));
}

// Affects only paths worked out afterwards; a library already loaded stays in use.
void setRuntimeDirForTesting(const QString &dir)
{
    QMutexLocker locker(&g_loadMutex);
    g_runtimeDirOverride = dir;
}

QString defaultLibraryPath()
{
    return QDir(runtimeDir()).filePath(QString::fromLatin1(kLibraryFileName));
}

} // namespace SherpaOnnxLibrary
