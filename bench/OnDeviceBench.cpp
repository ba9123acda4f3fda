// On-device generation with the tiny test model (scripts/test-peers.sh), in the
// same run: llama.cpp inside the process against the llama-server child, with
// the same prompt, sampler settings, token limit and thread count. Figures: the
// best of three replies for tokens per second after the first token, and for
// the time to it.
#include "BenchMain.h"
#include "models/ChatStreamChunk.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/engine/LlamaRuntime.h"
#include "services/ondevice/engine/OnDeviceFllamaEndpoint.h"
#include "services/openai/ChatCompletionsStream.h"
#include "services/runtime/DesktopRuntimeManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace
{

constexpr int kBenchTokens = 128;
constexpr int kBenchRuns = 3;
// The sampler settings of both sides: the app's defaults, with llama-server's
// top-k; llama-server's min-p is switched off, as the app has none.
constexpr double kBenchTemperature = 0.8;
constexpr double kBenchTopP = 0.9;
constexpr int kBenchTopK = 40;
constexpr double kBenchRepeatPenalty = 1.1;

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

// The best of the runs: the highest rate and the shortest wait for the first
// token, as other work on the machine only ever slows a run down.
void report(benchmark::State &state, const QList<BenchRun> &runs, int threads)
{
    double ttft = 0, rate = 0;
    for (const BenchRun &r : runs) {
        if (ttft == 0 || r.firstTokenMs < ttft) ttft = r.firstTokenMs;
        if (r.pieces > 1) rate = std::max(rate, (r.pieces - 1) / ((r.totalMs - r.firstTokenMs) / 1000.0));
    }
    state.counters["ttft_ms"] = ttft;
    state.counters["tokens_per_s"] = rate;
    state.counters["tokens"] = runs.isEmpty() ? 0 : runs.last().pieces;
    state.counters["threads"] = threads;
}

int benchThreads()
{
    const int cores = QCoro::waitFor(DeviceCapabilityService::instance().get()).performanceCores;
    const int threads = DeviceCapabilityService::generationThreads(cores);
    return threads > 0 ? threads : OnDeviceFllamaEndpoint::kThreads;
}

void BM_InProcess(benchmark::State &state)
{
    const QString model = benchModelPath();
    if (model.isEmpty()) return state.SkipWithError("the tiny model is missing (scripts/test-peers.sh)");
    OnDeviceModel modelInfo{.id = QStringLiteral("tiny"),
                            .displayName = QStringLiteral("Tiny"),
                            .ready = true,
                            .localPath = model,
                            .projectorPath = std::nullopt};
    OnDeviceFllamaEndpoint::Params params;
    params.messages = benchMessages();
    params.temperature = kBenchTemperature;
    params.topP = kBenchTopP;
    params.repeatPenalty = kBenchRepeatPenalty;
    // Loaded once before timing, as a running chat has it.
    {
        OnDeviceFllamaEndpoint warm(modelInfo);
        params.maxTokens = 1;
        waitFor(timeStream(warm.streamChat(params)));
    }
    params.maxTokens = kBenchTokens;
    QList<BenchRun> runs;
    for (auto _ : state) {
        OnDeviceFllamaEndpoint endpoint(modelInfo);
        runs.append(waitFor(timeStream(endpoint.streamChat(params))));
    }
    report(state, runs, benchThreads());
    QCoro::waitFor(LlamaRuntime::instance().unload());
}

// The request the app's sidecar client sends, with every sampler setting of the
// in-process side spelled out (llama-server's own defaults differ).
QCoro::AsyncGenerator<ChatStreamChunk> serverStream(QNetworkAccessManager &network, DesktopRuntimeManager &runtime,
                                                    int maxTokens)
{
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const ChatMessageNormalizer::Turn &turn : benchMessages())
        messages.push_back({{"role", turn.role.toStdString()}, {"content", turn.content.toStdString()}});
    const nlohmann::ordered_json body{{"model", "local"},
                                      {"stream", true},
                                      {"max_tokens", maxTokens},
                                      {"temperature", kBenchTemperature},
                                      {"top_k", kBenchTopK},
                                      {"top_p", kBenchTopP},
                                      {"min_p", 0.0},
                                      {"repeat_penalty", kBenchRepeatPenalty},
                                      {"repeat_last_n", 64},
                                      {"frequency_penalty", 0.0},
                                      {"presence_penalty", 0.0},
                                      {"messages", std::move(messages)}};
    ChatCompletionsStream::Request request;
    request.body = QByteArray::fromStdString(body.dump());
    ChatCompletionsStream::Hooks hooks;
    const QUrl url(runtime.baseUrl() + QStringLiteral("/v1/chat/completions"));
    const QByteArray key = runtime.apiKey().toLatin1();
    hooks.send = [&network, url, key](const QByteArray &payload) {
        QNetworkRequest post(url);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        post.setRawHeader("Accept", "text/event-stream");
        post.setRawHeader("Authorization", "Bearer " + key);
        return network.post(post, payload);
    };
    hooks.parseErrorResponse = [](const QString &text, int status) {
        return QStringLiteral("HTTP %1: %2").arg(status).arg(text);
    };
    return ChatCompletionsStream::run(std::move(request), std::move(hooks));
}

void BM_LlamaServer(benchmark::State &state)
{
    const QString model = benchModelPath();
    if (model.isEmpty()) return state.SkipWithError("the tiny model is missing (scripts/test-peers.sh)");
    DesktopRuntimeManager &runtime = DesktopRuntimeManager::instance();
    if (!QCoro::waitFor(runtime.ensureStarted(model)))
        return state.SkipWithError(runtime.lastError().value_or(QStringLiteral("no server")).toStdString().c_str());
    QNetworkAccessManager network;
    waitFor(timeStream(serverStream(network, runtime, 1)));
    QList<BenchRun> runs;
    for (auto _ : state)
        runs.append(waitFor(timeStream(serverStream(network, runtime, kBenchTokens))));
    // The runtime gives the server this machine's performance cores, as the
    // in-process side takes them.
    report(state, runs, benchThreads());
    QCoro::waitFor(runtime.stop());
}

BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond)->Iterations(kBenchRuns);
BENCHMARK(BM_LlamaServer)->Unit(benchmark::kMillisecond)->Iterations(kBenchRuns);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
