// Listening on this machine, with the tiny Whisper-shaped model and the spoken
// WAV that scripts/test-peers.sh writes (~/.cache/parvel-peers):
// - the real-time factor of a decode through parvel-speech-worker beside a
//   direct decode of the same samples through the engine's C API in this
//   process (target: at most 1.1x);
// - a stop right at the end of speech to the final text on the UI thread,
//   beside that direct decode (target: at most 30 ms more);
// - the longest gap of the UI thread's event loop while 60 s of speech runs
//   through live recognition (delivered at twice real time), beside the same
//   capture with recognition off (target: at most 50 ms);
// - unpacking a 200 MB .tar.bz2 beside `tar xjf` of it (target: at most 1.2x).
#include "BenchWhisper.h"
#include "support/WavCapture.h"

#include "services/downloads/ArchiveExtractor.h"
#include "services/speech/SherpaOnnxApi.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/SpeechWorkerClient.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "services/storage/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace
{

// Borrowed from main, which sets it before the benchmarks run. The installed models, the archive
// and the unpacked files all lie under it.
QTemporaryDir *g_dir = nullptr;

QString assetsDir()
{
    const QString fromEnv = qEnvironmentVariable("PARVEL_SPEECH_ASSETS");
    if (!fromEnv.isEmpty()) return fromEnv;
    QString cache = qEnvironmentVariable("PARVEL_PEERS_DIR");
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache/parvel-peers");
    QFile file(QDir(cache).filePath(QStringLiteral("speech-assets.path")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString asset(const QString &name)
{
    return QDir(assetsDir()).filePath(name);
}

// SkipWithError only marks the run as skipped, so a caller has to return by itself on false. The
// test for an empty folder is needed because asset() would then look in the working directory.
bool assetsPresent(benchmark::State &state)
{
    if (!assetsDir().isEmpty() && QFile::exists(asset(QStringLiteral("speech.wav")))) return true;
    state.SkipWithError("speech test assets are missing: run scripts/test-peers.sh");
    return false;
}

// The same thread count the live recogniser gives its worker.
int decodeThreads()
{
    // For example, 8 hardware threads give 4, and 4 give 2.
    return QThread::idealThreadCount() > 4 ? 4 : 2;
}

// The spoken WAV's PCM without the silence after the speech.
QByteArray spokenPcm()
{
    QByteArray pcm = WavCapture::pcmOfWav(asset(QStringLiteral("speech.wav")));
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    qsizetype end = pcm.size() / 2;
    // Walks back over 16-bit samples until one is loud enough: 328 / 32768 is about 0.01 of full
    // scale. The cast to int comes before abs. `end` counts samples, hence the factor 2 when
    // truncating bytes; a recording with no loud sample ends up empty.
    while (end > 0 && std::abs(int(samples[end - 1])) < 328) // -40 dBFS
        --end;
    pcm.truncate(end * 2);
    return pcm;
}

QVector<float> floatsOf(const QByteArray &pcm)
{
    // Scales 16-bit samples to the range from -1 to just below 1: -32768 becomes -1.0 and 16384
    // becomes 0.5.
    QVector<float> out(pcm.size() / 2);
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = float(samples[i]) / 32768.0f;
    return out;
}

// Runs the event loop until the condition holds, and returns false once the time is up. The
// condition is tested before the time, so one that holds at the last moment still counts.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    // Wakes the loop each millisecond. Without it, WaitForMoreEvents could block with no event
    // due, and neither the timeout nor a condition that changed without an event would be noticed.
    tick.start(1);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void BM_DirectDecode(benchmark::State &state)
{
    if (!assetsPresent(state)) return;
    // Loaded once, ahead of the loop, so the timed spans hold only decoding.
    const BenchWhisper direct(asset(QStringLiteral("sherpa-onnx-whisper-tiny")), decodeThreads());
    if (!direct.recognizer) {
        state.SkipWithError("the engine or the tiny model could not be loaded");
        return;
    }
    const QVector<float> samples = floatsOf(spokenPcm());
    const double audioSeconds = double(samples.size()) / 16000.0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        direct.decode(samples.constData(), samples.size());
        const double seconds = double(took.nsecsElapsed()) / 1e9;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["audio_s"] = audioSeconds;
    // Mean decode time over the length of the audio: 10 decodes taking 5 s in total for 4 s of
    // speech give 0.5 / 4 = 0.125. Below 1 is faster than real time.
    state.counters["rtf"] = total / double(state.iterations()) / audioSeconds;
}
BENCHMARK(BM_DirectDecode)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Lets a plain function wait for the decode with waitUntil. `ok` is written before `done`, so
// whoever sees `done` can read the result. The flags are written after the co_await and have to
// outlive the coroutine.
QCoro::Task<void> workerDecode(SpeechWorkerClient *worker, QVector<float> samples, bool *done, bool *ok)
{
    const SpeechWorkerReply reply = co_await worker->decode(std::move(samples), 120000);
    *ok = reply.ok;
    *done = true;
}

QCoro::Task<void> workerStart(SpeechWorkerClient *worker, QStringList arguments, bool *done, bool *ok)
{
    *ok = co_await worker->start(std::move(arguments));
    *done = true;
}

void BM_WorkerDecode(benchmark::State &state)
{
    if (!assetsPresent(state)) return;
    const std::optional<WhisperModelPaths> paths =
        WhisperModelManager::resolveOnnxPaths(asset(QStringLiteral("sherpa-onnx-whisper-tiny")));
    if (!paths) {
        state.SkipWithError("no tiny model");
        return;
    }
    SpeechWorkerClient worker;
    bool done = false;
    bool ok = false;
    auto start = workerStart(&worker,
                             {QStringLiteral("--role"), QStringLiteral("whisper"), QStringLiteral("--encoder"),
                              paths->encoder, QStringLiteral("--decoder"), paths->decoder, QStringLiteral("--tokens"),
                              paths->tokens, QStringLiteral("--threads"), QString::number(decodeThreads()),
                              QStringLiteral("--language"), QStringLiteral("en")},
                             &done, &ok);
    // `ok` starts as false, so a start that runs into this timeout is reported like one that
    // failed.
    waitUntil([&] { return done; }, 60000);
    if (!ok) {
        state.SkipWithError(qPrintable(QStringLiteral("the worker did not start: ") + worker.lastError()));
        return;
    }
    const QVector<float> samples = floatsOf(spokenPcm());
    const double audioSeconds = double(samples.size()) / 16000.0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        // Cleared for each decode; left true from the start or the previous decode, it would end
        // the wait below at once.
        done = false;
        auto decode = workerDecode(&worker, samples, &done, &ok);
        waitUntil([&] { return done; }, 120000);
        // Covers the whole way to the worker and back to this thread's event loop, which is what
        // sets it apart from BM_DirectDecode. The worker was started before the loop, so its start
        // is not counted.
        const double seconds = double(took.nsecsElapsed()) / 1e9;
        if (!ok) state.SkipWithError("a decode failed");
        total += seconds;
        state.SetIterationTime(seconds);
    }
    worker.shutdown();
    state.counters["audio_s"] = audioSeconds;
    state.counters["rtf"] = total / double(state.iterations()) / audioSeconds;
}
BENCHMARK(BM_WorkerDecode)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The tiny model and the voice-activity model installed in an app folder of the bench's own.
bool installModels()
{
    // Remembers failure as well as success. A second try would not help: QFile::copy does not
    // overwrite, so files already copied would make it fail.
    static std::optional<bool> installed;
    if (installed) return *installed;
    AppPaths::setRootForTesting(g_dir->filePath(QStringLiteral("app")));
    const QString root = WhisperModelManager::modelsRoot();
    const QString tiny = asset(QStringLiteral("sherpa-onnx-whisper-tiny"));
    const QString target = QDir(root).filePath(QStringLiteral("sherpa-onnx-whisper-tiny"));
    // Also creates `root`, which the voice-activity model is copied into further down.
    QDir().mkpath(target);
    bool ok = true;
    // The copy stands before `&& ok`, so the remaining files are still copied after one has
    // failed.
    for (const QString &name : QDir(tiny).entryList(QDir::Files))
        ok = QFile::copy(QDir(tiny).filePath(name), QDir(target).filePath(name)) && ok;
    ok =
        QFile::copy(asset(QStringLiteral("silero_vad.onnx")), QDir(root).filePath(QStringLiteral("silero_vad.onnx"))) &&
        ok;
    WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
    installed = ok;
    return ok;
}

// `ok` takes what startListening returns. The callback is handed on to the service and goes on
// delivering results after this coroutine has ended.
QCoro::Task<void> startLive(WhisperSttService *service, WhisperSttService::ResultCallback onResult, bool *done,
                            bool *ok)
{
    *ok = co_await service->startListening(QStringLiteral("en_US"), std::move(onResult));
    *done = true;
}

QCoro::Task<void> stopLive(WhisperSttService *service, bool *done)
{
    co_await service->stopListening();
    *done = true;
}

// Live recognition fed by a capture that plays `pcm` (100 ms every `intervalMs`).
struct LiveRun {
    // The callbacks set in the constructor hold `this`, so a LiveRun has to stay at one address;
    // the benchmarks keep it as a local or behind a unique_ptr.
    WhisperSttService service;
    // Not owned: the factory gives ownership away with its return value. Null until the service
    // has called the factory, so test it before use.
    WavCapture *capture = nullptr;
    QList<qint64> finalsAt; // ns on `clock`
    QElapsedTimer clock;
    bool started = false;

    LiveRun(const QByteArray &pcm, int intervalMs)
    {
        service.setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
        service.setCaptureFactory([this, pcm, intervalMs] {
            // 3200 bytes are 1600 samples of 16 bits, or 100 ms at 16 kHz. An interval of 100 ms
            // therefore plays in real time, one of 50 ms at twice that.
            auto made = std::make_unique<WavCapture>(pcm, 3200, intervalMs);
            capture = made.get();
            return made;
        });
        // Started before listening begins, because the result callback reads it.
        clock.start();
        bool done = false;
        auto task = startLive(
            &service,
            [this](const SttRecognitionResult &r) {
                if (r.isFinal) finalsAt.append(clock.nsecsElapsed());
            },
            &done, &started);
        // The constructor returns once starting has ended or 60 s have passed. `started` stays
        // false if it did not work, and callers check it before going on.
        waitUntil([&] { return done; }, 60000);
    }
    // Events are handled while this waits, so a final text may arrive before it returns.
    void stop()
    {
        bool done = false;
        auto task = stopLive(&service, &done);
        waitUntil([&] { return done; }, 60000);
    }
};

// A stop right at the end of the speech (the capture played the utterance up
// to its last loud sample) to the final text on the UI thread.
void BM_StopToFinalText(benchmark::State &state)
{
    if (!assetsPresent(state)) return;
    if (!installModels()) {
        state.SkipWithError("the models could not be installed");
        return;
    }
    const QByteArray pcm = spokenPcm();
    double worstMs = 0;
    for (auto _ : state) {
        LiveRun run(pcm, 100);
        if (!run.started) {
            state.SkipWithError("live recognition did not start");
            return;
        }
        waitUntil([&] { return run.capture && run.capture->finished(); }, 60000);
        // Taken before the stop, since the final text may come in while stop() is still waiting.
        // Texts finished during the speech are left out this way: with two already there, only a
        // third ends the wait.
        const qsizetype finalsBefore = run.finalsAt.size();
        const qint64 stoppedAt = run.clock.nsecsElapsed();
        run.stop();
        waitUntil([&] { return run.finalsAt.size() > finalsBefore; }, 30000);
        if (run.finalsAt.size() == finalsBefore) {
            state.SkipWithError("no final text after the stop");
            return;
        }
        // Both times come from the run's own clock, in nanoseconds: a difference of 120,000,000 is
        // 120 ms, passed on as 0.12 s.
        const double ms = double(run.finalsAt.last() - stoppedAt) / 1e6;
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["audio_s"] = double(pcm.size()) / 32000.0;
}
BENCHMARK(BM_StopToFinalText)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// 60 s of speech (the utterance again and again, with its pauses) at twice real
// time: {1} through live recognition, {0} the same capture with recognition off.
void BM_EventLoopGapWhileListening(benchmark::State &state)
{
    if (!assetsPresent(state)) return;
    if (!installModels()) {
        state.SkipWithError("the models could not be installed");
        return;
    }
    const bool recognising = state.range(0) != 0;
    // The whole recording with its silences, unlike spokenPcm(), so that the repeated speech has
    // pauses.
    const QByteArray once = WavCapture::pcmOfWav(asset(QStringLiteral("speech.wav")));
    QByteArray pcm;
    while (pcm.size() < 60 * 32000)
        pcm += once;
    // Exactly 1,920,000 bytes, or 60 s at 32,000 bytes per second. In pieces of 100 ms every 50
    // ms, that plays for about 30 s.
    pcm.truncate(60 * 32000);
    for (auto _ : state) {
        std::unique_ptr<LiveRun> run;
        std::unique_ptr<WavCapture> bare;
        if (recognising) {
            run = std::make_unique<LiveRun>(pcm, 50);
            if (!run->started) {
                state.SkipWithError("live recognition did not start");
                return;
            }
        } else {
            bare = std::make_unique<WavCapture>(pcm, 3200, 50);
            // The baseline still works out the peak of each piece, so its loop is not idle;
            // DoNotOptimize keeps the compiler from dropping the unused result.
            QObject::connect(bare.get(), &AudioCapture::chunk, bare.get(),
                             [](const QByteArray &piece) { benchmark::DoNotOptimize(AudioCapture::peakDbfs(piece)); });
            bare->start(nullptr);
        }
        const auto finished = [&] { return recognising ? run->capture && run->capture->finished() : bare->finished(); };
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 worst = 0;
        while (!finished() && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
            const qint64 now = clock.nsecsElapsed();
            // A gap is the time between two returns of processEvents, so a handler that holds the
            // thread for 40 ms shows as at least 40 ms. Starting the recognition happened before
            // this clock and does not count.
            worst = std::max(worst, now - last);
            last = now;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["max_loop_gap_ms"] = double(worst) / 1e6;
        if (run) {
            // Read before the stop, so it counts only the texts that came while the audio played.
            state.counters["finals"] = double(run->finalsAt.size());
            run->stop();
        }
    }
}
BENCHMARK(BM_EventLoopGapWhileListening)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A 200 MB archive (incompressible bytes in a few files), made once with tar.
QString bigArchive()
{
    // Set only on success: later calls reuse the archive, while a failed attempt leaves it empty
    // and the next call tries again.
    static QString path;
    if (!path.isEmpty()) return path;
    const QString source = g_dir->filePath(QStringLiteral("payload"));
    QDir().mkpath(source);
    for (int i = 0; i < 4; ++i) {
        QProcess head;
        // The output goes straight into the file, so the 50 MB do not pass through this process.
        head.setStandardOutputFile(QDir(source).filePath(QStringLiteral("part%1.bin").arg(i)));
        head.start(QStringLiteral("head"),
                   {QStringLiteral("-c"), QStringLiteral("50M"), QStringLiteral("/dev/urandom")});
        head.waitForFinished(-1);
    }
    const QString archive = g_dir->filePath(QStringLiteral("big.tar.bz2"));
    QProcess tar;
    // Lets tar be given the relative name `payload`, so the entries unpack beneath whichever
    // folder is the target.
    tar.setWorkingDirectory(g_dir->path());
    tar.start(QStringLiteral("tar"), {QStringLiteral("cjf"), archive, QStringLiteral("payload")});
    tar.waitForFinished(-1);
    QDir(source).removeRecursively();
    if (tar.exitCode() == 0) path = archive;
    return path;
}

// Turns a std::exception from the extractor into `ok` = false and still sets `done`, so a failed
// unpacking ends the wait at once instead of after the timeout.
QCoro::Task<void> unpack(QString archive, QString into, bool *done, bool *ok)
{
    try {
        co_await extractTarBz2Archive(
            std::move(archive), [](double) {}, std::move(into));
        *ok = true;
    } catch (const std::exception &) {
        *ok = false;
    }
    *done = true;
}

// {1} through our extractor, {0} `tar xjf` of the same file.
void BM_UnpackTarBz2(benchmark::State &state)
{
    const QString archive = bigArchive();
    if (archive.isEmpty()) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    const bool ours = state.range(0) != 0;
    for (auto _ : state) {
        const QString into = g_dir->filePath(QStringLiteral("unpacked"));
        // Both ways begin with an empty folder, and clearing it is done before the timer starts.
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        QElapsedTimer took;
        took.start();
        bool ok = false;
        if (ours) {
            bool done = false;
            auto task = unpack(archive, into, &done, &ok);
            waitUntil([&] { return done; }, 600000);
        } else {
            QProcess tar;
            tar.start(QStringLiteral("tar"), {QStringLiteral("xjf"), archive, QStringLiteral("-C"), into});
            // The time for tar includes starting its process.
            ok = tar.waitForFinished(-1) && tar.exitCode() == 0;
        }
        // Recorded before the unpacked files are removed, so the cleanup is not in the figure.
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        if (!ok) state.SkipWithError("the archive did not unpack");
        QDir(into).removeRecursively();
    }
    state.counters["archive_mb"] = double(QFileInfo(archive).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UnpackTarBz2)->Arg(0)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared after the application and so removed before it ends, together with the models and
    // the archive. g_dir has to point here before the benchmarks run.
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
