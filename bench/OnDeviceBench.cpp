// On-device generation with the tiny test model (scripts/test-peers.sh), in the
// same run: llama.cpp inside the process against the llama-server child.
// Figures: tokens per second after the first token, and the time to it.
#include "desktop/DesktopRuntimeManager.h"
#include "models/ChatStreamChunk.h"
#include "services/ondevice/DesktopSidecarClient.h"
#include "services/ondevice/DeviceCapabilityService.h"
#include "services/ondevice/LlamaRuntime.h"
#include "services/ondevice/OnDeviceFllamaEndpoint.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace
{

constexpr int kBenchTokens = 128;

QString benchModelPath()
{
    QString path = qEnvironmentVariable("PARVEL_LLAMA_MODEL");
    if (path.isEmpty()) {
        const QString cache =
            qEnvironmentVariable("PARVEL_PEERS_DIR", QDir::homePath() + QStringLiteral("/.cache/parvel-peers"));
        QFile file(cache + QStringLiteral("/llama-model.path"));
        if (file.open(QIODevice::ReadOnly)) path = QString::fromUtf8(file.readAll()).trimmed();
    }
    return QFileInfo(path).isFile() ? path : QString();
}

QList<ChatMessageNormalizer::Turn> benchMessages()
{
    return {{QStringLiteral("You are a storyteller."), QStringLiteral("system")},
            {QStringLiteral("Tell me a long story about a lighthouse keeper."), QStringLiteral("user")}};
}

struct BenchRun {
    double firstTokenMs = 0;
    double totalMs = 0;
    int pieces = 0;
};

QCoro::Task<BenchRun> timeStream(QCoro::AsyncGenerator<ChatStreamChunk> stream)
{
    BenchRun run;
    QElapsedTimer clock;
    clock.start();
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!(*it).text("content").isEmpty()) {
            if (run.pieces++ == 0) run.firstTokenMs = clock.nsecsElapsed() / 1e6;
        }
        co_await ++it;
    }
    run.totalMs = clock.nsecsElapsed() / 1e6;
    co_return run;
}

BenchRun waitFor(QCoro::Task<BenchRun> task)
{
    return QCoro::waitFor(std::move(task));
}

void report(benchmark::State &state, const QList<BenchRun> &runs)
{
    double ttft = 0, rate = 0;
    for (const BenchRun &r : runs) {
        ttft += r.firstTokenMs;
        if (r.pieces > 1) rate += (r.pieces - 1) / ((r.totalMs - r.firstTokenMs) / 1000.0);
    }
    state.counters["ttft_ms"] = ttft / runs.size();
    state.counters["tokens_per_s"] = rate / runs.size();
    state.counters["tokens"] = runs.isEmpty() ? 0 : runs.last().pieces;
}

void BM_InProcess(benchmark::State &state)
{
    const QString model = benchModelPath();
    if (model.isEmpty()) return state.SkipWithError("the tiny model is missing (scripts/test-peers.sh)");
    OnDeviceModel modelInfo{
        .id = QStringLiteral("tiny"), .displayName = QStringLiteral("Tiny"), .ready = true, .localPath = model};
    OnDeviceFllamaEndpoint::Params params;
    params.maxTokens = kBenchTokens;
    params.messages = benchMessages();
    // Loaded once before timing, as a running chat has it.
    {
        OnDeviceFllamaEndpoint warm(modelInfo);
        params.maxTokens = 1;
        waitFor(timeStream(warm.streamChat(params)));
        params.maxTokens = kBenchTokens;
    }
    QList<BenchRun> runs;
    for (auto _ : state) {
        OnDeviceFllamaEndpoint endpoint(modelInfo);
        runs.append(waitFor(timeStream(endpoint.streamChat(params))));
    }
    report(state, runs);
    state.counters["threads"] = OnDeviceFllamaEndpoint::kThreads;
    QCoro::waitFor(LlamaRuntime::instance().unload());
}

void BM_LlamaServer(benchmark::State &state)
{
    const QString model = benchModelPath();
    if (model.isEmpty()) return state.SkipWithError("the tiny model is missing (scripts/test-peers.sh)");
    DesktopRuntimeManager &runtime = DesktopRuntimeManager::instance();
    if (!QCoro::waitFor(runtime.ensureStarted(model)))
        return state.SkipWithError(runtime.lastError().value_or(QStringLiteral("no server")).toStdString().c_str());
    DesktopSidecarClient client(runtime);
    waitFor(timeStream(client.streamChat(1, benchMessages(), 0.8, 0.9)));
    QList<BenchRun> runs;
    for (auto _ : state)
        runs.append(waitFor(timeStream(client.streamChat(kBenchTokens, benchMessages(), 0.8, 0.9))));
    report(state, runs);
    // The server computes with this machine's performance cores.
    state.counters["threads"] = QCoro::waitFor(DeviceCapabilityService::instance().get()).performanceCores;
    QCoro::waitFor(runtime.stop());
}

BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LlamaServer)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
