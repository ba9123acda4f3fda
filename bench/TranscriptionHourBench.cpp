// A one-hour recording transcribed as the app does it: an MP3 of spoken
// sentences and silences (the espeak-ng speech of the test assets, padded and
// repeated by sox) through the launcher into a new chat, with phrase times.
// Beside it, in the same run: the host's conversion of the same file alone
// plus direct decodes of the same windows with the speech engine's C API in
// this process (target: end to end at most 1.1x of that). Counters: this
// process's peak memory growth and the largest child's (the speech worker)
// peak, against the hour's 16 kHz samples as 32-bit floats (target: at most
// 2x), and the longest stretch the UI thread's event loop went without a turn
// (target: at most 50 ms).
#include "AppDelegate.h"
#include "BenchMemory.h"
#include "BenchWait.h"
#include "BenchWhisper.h"
#include "models/ChatConversation.h"
#include "providers/chat/ChatProvider.h"
#include "providers/transcription/TranscriptionLauncher.h"
#include "services/channels/MethodChannel.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/speech/SherpaOnnxApi.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "services/transcription/AudioFileLoader.h"
#include "services/transcription/TranscriptionRepository.h"
#include "services/transcription/TranscriptionService.h"
#include "services/transcription/WhisperFileTranscriber.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Borrowed from main, whose directory outlives the benchmark run. The MP3 and the reference WAV
// are written there and go with it.
QTemporaryDir *g_dir = nullptr;

// The environment variable wins; otherwise a small file in the peers' cache names the directory.
// An unreadable file gives an empty path, so the asset names then resolve against the working
// directory.
QString hourAssetsDir()
{
    const QString fromEnv = qEnvironmentVariable("PARVEL_SPEECH_ASSETS");
    if (!fromEnv.isEmpty()) return fromEnv;
    QString cache = qEnvironmentVariable("PARVEL_PEERS_DIR");
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache/parvel-peers");
    QFile file(QDir(cache).filePath(QStringLiteral("speech-assets.path")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Trimmed because a line break at the end of the file would otherwise become part of the path.
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString hourAsset(const QString &name)
{
    return QDir(hourAssetsDir()).filePath(name);
}

// QFile::copy neither makes directories nor overwrites, so both are dealt with first. False means
// the copy failed, for instance on a missing source.
bool copyInto(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The hour: the 5.4 s sentence with 2 s of silence after it, 487 times (3,604 s).
QString hourMp3()
{
    // Kept for the process, so sox runs once. A failed run leaves it empty and the next call tries
    // again.
    static QString path;
    if (!path.isEmpty()) return path;
    const QString out = g_dir->filePath(QStringLiteral("hour.mp3"));
    QProcess sox;
    // "repeat" counts the extra plays: 486 more after the first make 487, and 487 x 7.4 s is about
    // 3,604 s.
    sox.start(QStringLiteral("sox"),
              {hourAsset(QStringLiteral("speech.wav")), out, QStringLiteral("pad"), QStringLiteral("0"),
               QStringLiteral("2"), QStringLiteral("repeat"), QStringLiteral("486")});
    if (!sox.waitForFinished(600000) || sox.exitCode() != 0 || !QFile::exists(out)) return {};
    path = out;
    return path;
}

// Writes the outcome before the flag, so a waiter that sees done may read the outcome. Both
// pointers must stay valid until then; the file name is taken by value so the suspended coroutine
// owns its copy.
QCoro::Task<void> startHourJob(ChatProvider *chat, QString file, TranscriptionLauncher::StartOutcome *outcome,
                               bool *done)
{
    TranscriptionOptions options;
    options.includeTimestamps = true;
    options.timestampGranularity = QStringLiteral("phrase");
    options.language = QStringLiteral("en");
    *outcome = co_await TranscriptionLauncher::startTranscriptionFromFile(chat, std::move(file), options,
                                                                          QStringLiteral("en-US"));
    *done = true;
}

// Calls the conversion over the channel AudioFileLoader names, without the rest of the job, so it
// can be timed alone. The flag is set last, as in startHourJob.
QCoro::Task<void> convertAlone(QString source, QString output, bool *ok, bool *done)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("sourcePath"), source);
    arguments.insert(QStringLiteral("outputPath"), output);
    // The window arithmetic and the audio_s counter below both rely on this rate.
    arguments.insert(QStringLiteral("sampleRate"), 16000);
    const MethodChannel channel(QString::fromLatin1(AudioFileLoader::kChannel), ChannelSide::App);
    const QString method = QStringLiteral("convertToWav");
    const QVariant argumentValue(arguments);
    const MethodResult result = co_await channel.invokeMethod(method, argumentValue);
    *ok = result.isSuccess();
    *done = true;
}

// Takes the first row as the newest, so it depends on listAll's order. With no jobs the optional
// is left as it was, and the caller reads that as no job.
QCoro::Task<void> newestJob(std::optional<TranscriptionJob> *job, bool *done)
{
    const QList<TranscriptionJob> jobs = co_await TranscriptionRepository::instance().listAll();
    if (!jobs.isEmpty()) *job = jobs.first();
    *done = true;
}

// 16-bit mono PCM of a WAV the host wrote, as floats.
QVector<float> hourFloatsOfWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // Searched for, as chunks of any length may stand before it. The samples start 8 bytes on,
    // after the four-letter id and the four-byte size.
    const qsizetype data = bytes.indexOf("data");
    if (data < 0) return {};
    const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData() + data + 8);
    // Two bytes a sample: with "data" at 36 in a file of 32,044 bytes, (32,044 - 36 - 8) / 2 =
    // 16,000 samples, one second. An odd last byte is dropped.
    QVector<float> out((bytes.size() - data - 8) / 2);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = float(samples[i]) / 32768.0f;
    return out;
}

void BM_TranscribeOneHourMp3(benchmark::State &state)
{
    const QString mp3 = hourMp3();
    if (mp3.isEmpty()) {
        state.SkipWithError("sox could not write the hour's MP3 (speech assets: scripts/test-peers.sh)");
        return;
    }
    // Loaded before the memory baseline is read, so this engine does not count as the job's
    // growth. It uses the app's own thread count to keep the ratio fair.
    const BenchWhisper direct(hourAsset(QStringLiteral("sherpa-onnx-whisper-tiny")), WhisperFileTranscriber::kThreads);
    if (!direct.recognizer) {
        state.SkipWithError("the speech engine or the tiny model could not be loaded");
        return;
    }
    AppDelegate delegate;
    delegate.registerAudioDecodeChannel();
    DatabaseService db;
    ChatProvider chat;
    chat.setDatabaseService(&db);
    // The app opens its database and job table at start, before any job.
    bool opened = false;
    std::optional<TranscriptionJob> none;
    auto open = newestJob(&none, &opened);
    benchWaitUntil([&] { return opened; }, 60000);

    for (auto _ : state) {
        // End to end, with the UI thread's turns watched by a 5 ms timer.
        QElapsedTimer loop;
        loop.start();
        // The gap is the time between two timer turns, so an idle loop already shows about 5 ms. A
        // handler that blocks for 50 ms, starting 2 ms after a turn, shows as about 52 ms.
        qint64 lastTurn = 0, worstGapNs = 0;
        QTimer turns;
        turns.setTimerType(Qt::PreciseTimer);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const qint64 now = loop.nsecsElapsed();
            // Optional log of gaps over 40 ms, a little under the target, with the job's label and
            // status as they stand when the loop turns again.
            if (now - lastTurn > 40000000 && qEnvironmentVariableIsSet("PARVEL_BENCH_GAPS")) {
                const std::optional<TranscriptionJob> active = TranscriptionService::instance().activeJob();
                qInfo().noquote() << QStringLiteral("gap of %1 ms at %2 s: %3")
                                         .arg(double(now - lastTurn) / 1e6)
                                         .arg(double(lastTurn) / 1e9)
                                         .arg(active ? active->progressLabel.value_or(QStringLiteral("-")) +
                                                           QStringLiteral(" / ") +
                                                           TranscriptionJobStatuses::name(active->status)
                                                     : QStringLiteral("no job"));
            }
            worstGapNs = std::max(worstGapNs, now - lastTurn);
            lastTurn = now;
        });
        // The kernel's high-water mark does not fall by itself, so without this the peak of the
        // setup could hide the job's.
        BenchMemory::resetPeak();
        const double rssBefore = BenchMemory::statusMb("VmRSS");
        QElapsedTimer endToEnd;
        endToEnd.start();
        // Set again just before the timer starts, or the memory readings above would count as the
        // first gap.
        lastTurn = loop.nsecsElapsed();
        turns.start(5);
        TranscriptionLauncher::StartOutcome outcome = TranscriptionLauncher::StartOutcome::noConversation;
        bool started = false;
        auto start = startHourJob(&chat, mp3, &outcome, &started);
        // Both conditions are needed: before the job begins, isRunning() is false too, and the
        // wait would end at once.
        benchWaitUntil([&] { return started && !TranscriptionService::instance().isRunning(); }, 3600000);
        const qint64 endToEndNs = endToEnd.nsecsElapsed();
        turns.stop();
        // Read before the reference part, which loads the whole hour into this process and would
        // raise the mark.
        const double peakGrowthMb = BenchMemory::statusMb("VmHWM") - rssBefore;
        bool listed = false;
        std::optional<TranscriptionJob> job;
        auto read = newestJob(&job, &listed);
        benchWaitUntil([&] { return listed; }, 60000);
        // The outcome starts as noConversation, so a start that never finished is caught here as
        // well. Segments are required because the reference decodes their windows.
        if (outcome != TranscriptionLauncher::StartOutcome::started || !job ||
            job->status != TranscriptionJobStatus::complete || job->segments.isEmpty()) {
            state.SkipWithError(job && job->error ? qPrintable(*job->error) : "the job did not complete");
            return;
        }
        // The worker goes, so its peak is counted among the finished children.
        WhisperFileTranscriber::instance().disposeWorkerForModelChange();
        // The condition is never true: this just runs the event loop for half a second, so the
        // ended worker can be reaped. RUSAGE_CHILDREN covers only children that have been waited
        // for.
        benchWaitUntil([] { return false; }, 500);
        rusage children{};
        // ru_maxrss is the peak of the largest single child, not a sum, and Linux gives it in KiB.
        // The sox run of hourMp3 is among the children too.
        getrusage(RUSAGE_CHILDREN, &children);

        // The reference: the host's conversion alone, then the same windows decoded directly.
        const QString wav = g_dir->filePath(QStringLiteral("hour-reference.wav"));
        bool converted = false, convertDone = false;
        QElapsedTimer conversion;
        conversion.start();
        auto convert = convertAlone(mp3, wav, &converted, &convertDone);
        benchWaitUntil([&] { return convertDone; }, 3600000);
        // Taken before the WAV is read back, so parsing it is not charged to the reference.
        const qint64 conversionNs = conversion.nsecsElapsed();
        const QVector<float> samples = hourFloatsOfWav(wav);
        QFile::remove(wav);
        if (!converted || samples.isEmpty()) {
            state.SkipWithError("the host could not convert the hour's MP3");
            return;
        }
        QElapsedTimer decodes;
        decodes.start();
        for (const TranscriptionSegment &window : job->segments) {
            // 16 samples per millisecond: a window starting at 7,400 ms begins at sample 118,400.
            // Clamping keeps times past the end of the audio inside the buffer, and using the
            // start as the end's lower bound rules out a negative length.
            const qsizetype from = std::clamp<qsizetype>(window.startMs * 16, 0, samples.size());
            const qsizetype to = std::clamp<qsizetype>(window.endMs * 16, from, samples.size());
            if (to > from) direct.decode(samples.constData() + from, to - from);
        }
        // The sum of two steps run one after the other; the reading and removal of the WAV between
        // them is left out.
        const qint64 referenceNs = conversionNs + decodes.nsecsElapsed();

        // For 3,604 s this is about 57.7 million samples, or some 220 MB.
        const double hourFloatsMb = double(samples.size()) * 4 / (1024.0 * 1024.0);
        // Only the job's own time is reported; the setup, the pause for the worker and the
        // reference stay out of it.
        state.SetIterationTime(double(endToEndNs) / 1e9);
        state.counters["audio_s"] = double(samples.size()) / 16000.0;
        state.counters["windows"] = double(job->segments.size());
        state.counters["reference_s"] = double(referenceNs) / 1e9;
        state.counters["conversion_s"] = double(conversionNs) / 1e9;
        state.counters["ratio"] = double(endToEndNs) / double(referenceNs);
        state.counters["peak_growth_mb"] = peakGrowthMb;
        state.counters["worker_peak_mb"] = double(children.ru_maxrss) / 1024.0;
        state.counters["hour_floats_mb"] = hourFloatsMb;
        // The larger of the two processes' peaks, not their sum, is held against the samples.
        state.counters["peak_vs_samples"] = std::max(peakGrowthMb, double(children.ru_maxrss) / 1024.0) / hourFloatsMb;
        state.counters["max_ui_gap_ms"] = double(worstGapNs) / 1e6;
    }
}
// UseManualTime makes the library take the time set above. One iteration, as each one transcribes
// the whole hour twice.
BENCHMARK(BM_TranscribeOneHourMp3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // Set before the model root is asked for and before any database is opened, so the run's data
    // goes into the temporary directory.
    AppPaths::setRootForTesting(dir.path());
    Preferences preferences(dir.filePath(QStringLiteral("prefs.json")));
    ModelDownloadService::instance().resetForTesting(&preferences);
    // The tiny Whisper-shaped model and the voice-activity model, installed as a download would.
    const QString root = WhisperModelManager::modelsRoot();
    const QString tiny = hourAsset(QStringLiteral("sherpa-onnx-whisper-tiny"));
    // With the assets missing this list is empty and nothing is copied; the benchmark then skips
    // with its own message.
    for (const QString &name : QDir(tiny).entryList(QDir::Files))
        copyInto(QDir(tiny).filePath(name), QDir(root).filePath(QStringLiteral("sherpa-onnx-whisper-tiny/") + name));
    copyInto(hourAsset(QStringLiteral("silero_vad.onnx")), QDir(root).filePath(QStringLiteral("silero_vad.onnx")));
    WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed while the temporary directory still exists; it is removed when main returns.
    DatabaseService::closeForTesting();
    // Lets go of the local Preferences before it is destroyed, as the service instance outlives
    // main's locals.
    ModelDownloadService::instance().resetForTesting(nullptr);
    return 0;
}
