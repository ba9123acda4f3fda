// The chat engine's send pipeline against a server on 127.0.0.1 that replays a
// prepared OpenAI-style reply of N content tokens.
//
// Reports, per reply length, the CPU time of the UI thread per token for the
// whole send (parse, repetition guard, live message and model update, storing):
// it must stay flat from 1,000 to 20,000 tokens (ratio at most 1.2). And the
// time from the server's last token to the stored final row (goal: at most 50 ms).
#include "BenchReplayServer.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/MessageListModel.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <map>

namespace
{

QByteArray replyBody(int tokens)
{
    QByteArray body;
    body.reserve(tokens * 70);
    for (int i = 0; i < tokens; ++i) {
        body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"w" + QByteArray::number(i) + " \"}}]}\n\n";
    }
    body +=
        "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":" + QByteArray::number(tokens) +
        ",\"total_tokens\":" + QByteArray::number(tokens + 10) + "}}\n\n";
    body += "data: [DONE]\n\n";
    return body;
}

ServerThread *g_server = nullptr;
std::map<int, double> g_cpuPerTokenUs;
std::map<int, double> g_lastTokenToRowMs;

void BM_SendPipeline(benchmark::State &state)
{
    const int tokens = static_cast<int>(state.range(0));
    // The last token, the usage and the end come after the reader has caught
    // up, so the lag measured is that of the last token alone.
    const QByteArray body = replyBody(tokens);
    const qsizetype tail = body.size() - body.lastIndexOf("data: {\"choices\":[{\"index\":0,\"delta\"");
    g_server->setBody(body, tail, 500 + tokens / 4);
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    DatabaseService::closeForTesting();
    DatabaseService db;
    ChatProvider provider;
    provider.setDatabaseService(&db);
    CloudApiProvider server;
    server.id = QStringLiteral("bench");
    server.type = CloudApiType::openaiCompatible;
    server.baseUrl = g_server->baseUrl();
    server.selectedModel = QStringLiteral("bench-model");
    provider.setCloudProvidersSource([server] { return ChatProvider::CloudProviders{{server}, server}; });
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("cloud");
    settings.serverUrl = g_server->baseUrl();
    settings.selectedModel = server.selectedModel;

    // The moment the final row is in the open chat (stored just before).
    std::chrono::steady_clock::time_point storedAt{};
    QObject::connect(&provider, &ChatProvider::messagesChanged, [&] {
        const QList<ChatMessage> &m = provider.currentMessages();
        if (storedAt == std::chrono::steady_clock::time_point{} && m.size() >= 2 &&
            m.last().role == QLatin1String("assistant") && !m.last().id.startsWith(QLatin1String("temp_"))) {
            storedAt = std::chrono::steady_clock::now();
        }
    });
    double cpu = 0;
    double lag = 0;
    int runs = 0;
    for (auto _ : state) {
        QCoro::waitFor(provider.createNewConversation());
        storedAt = {};
        const double cpuStart = threadCpuSeconds();
        QCoro::waitFor(provider.sendMessage(QStringLiteral("go"), settings, nullptr, nullptr));
        cpu += threadCpuSeconds() - cpuStart;
        if (provider.error() || storedAt == std::chrono::steady_clock::time_point{}) {
            state.SkipWithError("the reply was not stored");
            return;
        }
        lag += std::chrono::duration<double, std::milli>(storedAt - g_server->lastWriteAt()).count();
        ++runs;
    }
    g_cpuPerTokenUs[tokens] = cpu / runs / tokens * 1e6;
    g_lastTokenToRowMs[tokens] = lag / runs;
    state.counters["cpu_us_per_token"] = g_cpuPerTokenUs[tokens];
    state.counters["last_token_to_row_ms"] = g_lastTokenToRowMs[tokens];
    DatabaseService::closeForTesting();
}

} // namespace

BENCHMARK(BM_SendPipeline)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ServerThread server;
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_cpuPerTokenUs.count(1000) && g_cpuPerTokenUs.count(20000)) {
        std::printf("CPU per token: %.2f us at 1,000 tokens, %.2f us at 20,000 tokens, ratio %.2f\n",
                    g_cpuPerTokenUs[1000], g_cpuPerTokenUs[20000], g_cpuPerTokenUs[20000] / g_cpuPerTokenUs[1000]);
        std::printf("Last token to stored row: %.1f ms (1,000 tokens), %.1f ms (20,000 tokens)\n",
                    g_lastTokenToRowMs[1000], g_lastTokenToRowMs[20000]);
    }
    g_server = nullptr;
    return 0;
}
