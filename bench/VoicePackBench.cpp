// On-device voices with the tiny Piper-shaped pack of
// tools/tinyspeech-onnx/tinyvoice.py, in the same run:
// - the real-time factor of a synthesis through parvel-speech-worker (the
//   engine's generate path, WAV file included) beside a direct generate of the
//   same text through the engine's C API in this process (target: at most 1.1x);
// - a streamed reply's first sentence fed to the engine until its first clip
//   reaches the player, beside that direct generate of the sentence (target:
//   at most 50 ms more).
#include "BenchDirectVoice.h"
#include "BenchMedian.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/KokoroTtsService.h"
#include "services/speech/SherpaOnnxApi.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
const char *const kPack = "vits-piper-de_DE-thorsten-medium-fp16";
const QString kText =
    QStringLiteral("Guten Tag, das ist ein kurzer Satz zum Messen. Und hier ist noch ein zweiter Satz, "
                   "etwas länger als der erste, damit die Stimme etwas zu tun hat.");
const QString kFirstSentence = QStringLiteral("Guten Tag, das ist ein kurzer Satz zum Messen.");

QTemporaryDir *g_home = nullptr;
Preferences *g_prefs = nullptr;
bool g_packReady = false;

bool packReady(benchmark::State &state)
{
    if (g_packReady) return true;
    state.SkipWithError("the tiny voice pack could not be written (python3-onnx)");
    return false;
}

// Notes when a clip is handed over; plays nothing.
class FirstClipPlayer : public AudioClipPlayer
{
public:
    bool load(const QString &, QString *) override
    {
        if (loadedAt < 0) loadedAt = clock.nsecsElapsed();
        return true;
    }
    void play() override {}
    void pause() override {}
    void seek(qint64) override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
    QElapsedTimer clock;
    qint64 loadedAt = -1;
};

void BM_DirectGenerate(benchmark::State &state)
{
    if (!packReady(state)) return;
    BenchDirectVoice voice(QStringLiteral("de"));
    if (!voice.tts) {
        state.SkipWithError("the engine could not load the pack");
        return;
    }
    const QString text = state.range(0) ? kText : kFirstSentence;
    double audio = 0;
    double compute = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        audio += voice.generate(text);
        const double took = double(clock.nsecsElapsed()) / 1e9;
        compute += took;
        state.SetIterationTime(took);
    }
    state.counters["rtf"] = audio > 0 ? compute / audio : 0;
}
BENCHMARK(BM_DirectGenerate)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_WorkerGenerate(benchmark::State &state)
{
    if (!packReady(state)) return;
    KokoroTtsService engine(new FirstClipPlayer, g_home->path(), g_prefs);
    // The worker loads once, before the timing.
    if (!QCoro::waitFor(engine.synthesizeWav(QStringLiteral("de"), 0, kFirstSentence, 1.0))) {
        state.SkipWithError("the worker could not speak");
        return;
    }
    double audio = 0;
    double compute = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<QByteArray> wav = QCoro::waitFor(engine.synthesizeWav(QStringLiteral("de"), 0, kText, 1.0));
        const double took = double(clock.nsecsElapsed()) / 1e9;
        if (wav && wav->size() > 44) audio += double(wav->size() - 44) / 2 / 22050;
        compute += took;
        state.SetIterationTime(took);
    }
    state.counters["rtf"] = audio > 0 ? compute / audio : 0;
    engine.dispose();
}
BENCHMARK(BM_WorkerGenerate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The least any worker process can add on this machine: two processes pass
// one byte each way around a job of `workNs` (the worker's side spins through
// it, as a synthesis keeps its processor busy), with the same time between
// rounds, so each side waits as long as in a synthesis through the worker and
// its processor may sleep. Answers the job's median time over the job alone.
double bareRoundTripFloor(qint64 workNs)
{
    const auto spin = [](qint64 ns) {
        QElapsedTimer clock;
        clock.start();
        while (clock.nsecsElapsed() < ns) {
        }
    };
    int there[2], back[2];
    if (::pipe(there) != 0) return 0;
    if (::pipe(back) != 0) {
        ::close(there[0]);
        ::close(there[1]);
        return 0;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Its own copies of the App's ends closed, it sees the end of input.
        ::close(there[1]);
        ::close(back[0]);
        char byte;
        while (::read(there[0], &byte, 1) == 1) {
            spin(workNs);
            if (::write(back[1], &byte, 1) != 1) break;
        }
        ::_exit(0);
    }
    ::close(there[0]);
    ::close(back[1]);
    QList<qint64> rounds;
    char byte = 'x';
    for (int round = 0; child > 0 && round < 201; ++round) {
        spin(workNs);
        QElapsedTimer clock;
        clock.start();
        if (::write(there[1], &byte, 1) != 1 || ::read(back[0], &byte, 1) != 1) break;
        rounds.append(clock.nsecsElapsed());
    }
    ::close(there[1]);
    ::close(back[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return rounds.size() == 201 ? benchMedianMs(rounds) * 1e6 / double(workNs) : 0;
}

// The synthesis figure: a direct generate and one through the worker in turns
// (41 rounds each, after a warm-up of each), as the ratio of their medians, so
// a loaded machine's swings fall on both sides alike. Both sides' threads stay
// where the scheduler first puts them, and one placement can favour either
// side by a quarter: seven sets, each with its own engine and worker, give
// the median over placements, beside the least and the most, and beside the
// bare round trip's floor around a job as long as the direct generate.
void BM_WorkerOverDirect_RatioOfMedians(benchmark::State &state)
{
    if (!packReady(state)) return;
    constexpr int kSets = 7;
    std::vector<double> ratios;
    QList<qint64> direct, worker;
    for (auto _ : state) {
        for (int set = 0; set < kSets; ++set) {
            BenchDirectVoice voice(QStringLiteral("de"));
            if (!voice.tts) {
                state.SkipWithError("the engine could not load the pack");
                return;
            }
            KokoroTtsService engine(new FirstClipPlayer, g_home->path(), g_prefs);
            if (!QCoro::waitFor(engine.synthesizeWav(QStringLiteral("de"), 0, kFirstSentence, 1.0))) {
                state.SkipWithError("the worker could not speak");
                return;
            }
            voice.generate(kText);
            QList<qint64> setDirect, setWorker;
            for (int round = 0; round < 41; ++round) {
                QElapsedTimer clock;
                clock.start();
                voice.generate(kText);
                setDirect.append(clock.nsecsElapsed());
                clock.restart();
                const std::optional<QByteArray> wav =
                    QCoro::waitFor(engine.synthesizeWav(QStringLiteral("de"), 0, kText, 1.0));
                setWorker.append(clock.nsecsElapsed());
                benchmark::DoNotOptimize(wav);
            }
            engine.dispose();
            ratios.push_back(benchMedianMs(setWorker) / benchMedianMs(setDirect));
            direct += setDirect;
            worker += setWorker;
        }
        state.SetIterationTime(benchMedianMs(worker) / 1e3);
    }
    state.counters["direct_median_ms"] = benchMedianMs(direct);
    state.counters["worker_median_ms"] = benchMedianMs(worker);
    state.counters["ratio"] = benchMedian(ratios);
    state.counters["ratio_least"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_most"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["bare_floor"] = bareRoundTripFloor(qint64(benchMedianMs(direct) * 1e6));
}
BENCHMARK(BM_WorkerOverDirect_RatioOfMedians)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamFirstClip(benchmark::State &state)
{
    if (!packReady(state)) return;
    auto *player = new FirstClipPlayer;
    KokoroTtsService engine(player, g_home->path(), g_prefs);
    QCoro::waitFor(engine.initialize({.language = QStringLiteral("de")}));
    QCoro::waitFor(engine.synthesizeWav(QStringLiteral("de"), 0, kFirstSentence, 1.0));
    for (auto _ : state) {
        const UtteranceToken token = engine.startStreaming();
        player->loadedAt = -1;
        player->clock.start();
        engine.feedText(token, kFirstSentence + QStringLiteral(" Und dann"));
        while (player->loadedAt < 0 && player->clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(player->loadedAt < 0 ? player->clock.nsecsElapsed() : player->loadedAt) / 1e9);
        engine.stop();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    engine.dispose();
}
BENCHMARK(BM_StreamFirstClip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    g_home = &home;
    AppPaths::setRootForTesting(home.path());
    Preferences prefs(home.filePath(QStringLiteral("prefs.json")));
    g_prefs = &prefs;
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-B"), QStringLiteral(PARVEL_SOURCE_DIR "/tools/tinyspeech-onnx/tinyvoice.py"),
                QStringLiteral("vits"), QDir(KokoroModelManager::modelsRoot()).filePath(QString::fromLatin1(kPack))});
    g_packReady = tool.waitForFinished(120000) && tool.exitCode() == 0 &&
                  KokoroModelManager::instance().isAssetReady(QString::fromLatin1(kPack));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
