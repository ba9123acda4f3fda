// Time to first audio of the system voices: our speak (espeak-ng on its worker
// thread, samples handed to the player on the interface thread) against the
// espeak-ng program writing the same text to its standard output, in the same
// run. Target: at most 20 ms more.

#include "BenchMain.h"
#include "services/speech/PcmPlayer.h"
#include "services/speech/TtsService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

namespace
{

const QString kBenchSentence = QStringLiteral("The quick brown fox jumps over the lazy dog, and then it rests.");

// Notes when the first samples arrive; plays nothing.
class FirstSamplesPlayer : public PcmPlayer
{
public:
    void start(int) override {}
    void write(const QByteArray &samples) override
    {
        if (!samples.isEmpty() && firstAt < 0) firstAt = clock.nsecsElapsed();
    }
    void finish() override { Q_EMIT drained(); }
    void stop() override {}
    qint64 playedSamples() const override { return 0; }
    QElapsedTimer clock;
    qint64 firstAt = -1;
};

void BM_SpeakToFirstSamples(benchmark::State &state)
{
    auto *player = new FirstSamplesPlayer;
    TtsService tts{std::unique_ptr<PcmPlayer>(player)};
    QCoro::waitFor(tts.initialize());
    for (auto _ : state) {
        player->firstAt = -1;
        player->clock.start();
        tts.speak(kBenchSentence);
        while (player->firstAt < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(player->firstAt) / 1e9);
        tts.stop();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}
BENCHMARK(BM_SpeakToFirstSamples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EspeakProgramToFirstBytes(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess program;
        program.start(QStringLiteral("espeak-ng"), {QStringLiteral("--stdout"), kBenchSentence});
        qint64 firstAt = -1;
        while (firstAt < 0 && program.waitForReadyRead(5000)) {
            // The 44-byte WAV header comes first; the samples follow it.
            if (program.bytesAvailable() > 44) firstAt = clock.nsecsElapsed();
        }
        state.SetIterationTime(firstAt < 0 ? 5.0 : double(firstAt) / 1e9);
        program.kill();
        program.waitForFinished();
    }
}
BENCHMARK(BM_EspeakProgramToFirstBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
