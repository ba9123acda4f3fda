// Per-chunk cost of a race: the controller's live result (answer text, running
// token estimate, live speed, change notification, the screen's row flags)
// and the repetition guard, for answers of 1,000 and 5,000 tokens. The cost of
// one chunk should not grow with the answer: compare the two ns/chunk figures.
#include "BenchMain.h"
#include "screens/arena/ArenaController.h"
#include "screens/arena/ArenaResultsModel.h"
#include "utils/StreamRepetitionGuard.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <qcoro/qcoroasyncgenerator.h>

namespace
{

QCoro::AsyncGenerator<ArenaStreamEvent> benchArenaStream(int tokens)
{
    StreamRepetitionGuard guard;
    QString text;
    for (int i = 0; i < tokens; ++i) {
        const QString piece = QStringLiteral("w%1 ").arg(i % 9973);
        text += piece;
        guard.update(text);
        ArenaStreamEvent event = ArenaStreamEvent::delta(piece);
        co_yield event;
    }
    ArenaStreamEvent done = ArenaStreamEvent::done({});
    co_yield done;
}

QCoro::Task<DeviceCapability> benchArenaDevice()
{
    co_return DeviceCapability{};
}

QCoro::Task<> runBenchRace(ArenaController *controller)
{
    co_await controller->start();
}

void BM_ArenaChunk(benchmark::State &state)
{
    const int tokens = int(state.range(0));
    ArenaContestant c;
    c.id = QStringLiteral("a");
    c.modelId = QStringLiteral("m");
    c.providerKind = QStringLiteral("cloud");
    c.cloudProviderId = QStringLiteral("p");
    double totalNs = 0;
    for (auto _ : state) {
        ArenaRaceHooks hooks;
        hooks.stream = [tokens](const ArenaContestant &, const AppSettings &, std::function<bool()>, const QString &) {
            return benchArenaStream(tokens);
        };
        hooks.device = benchArenaDevice;
        ArenaController controller({c}, {QStringLiteral("P")}, ArenaSameProviderSchedule::parallel, AppSettings(),
                                   hooks);
        const auto started = std::chrono::steady_clock::now();
        // The scripted stream never waits, so the race runs to its end here.
        QCoro::Task<> race = runBenchRace(&controller);
        controller.resultsModel()->flush();
        totalNs += double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
        benchmark::DoNotOptimize(controller.race().results().front().content.size());
    }
    state.counters["ns_per_chunk"] = totalNs / (double(tokens) * double(state.iterations()));
}
BENCHMARK(BM_ArenaChunk)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
