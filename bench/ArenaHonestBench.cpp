// Honest arena figures against the real llama-server peer: the arena's
// tokens/s for a contestant beside the speed llama-server itself reports
// (`timings.predicted_per_second` of its last stream chunk) for the same kind
// of request, and the arena's first-token time beside the server's own
// `timings.prompt_ms`. Targets: speed within 10 %, first token not below
// prompt_ms. Every request gets a prompt of its own, so no run profits from
// the server's prompt cache.
#include "pro/arena/ArenaRace.h"
#include "pro/arena/ArenaService.h"
#include "support/LlamaServerPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace
{

constexpr int kMaxTokens = 128;

QString promptFor(int n)
{
    return QStringLiteral("Request %1: describe a quiet harbour town at dawn in a few sentences.").arg(n);
}

struct ServerTimings {
    double predictedPerSecond = 0;
    double promptMs = 0;
};

// One streamed completion asked of the server directly; its own timings.
ServerTimings directTimings(const QUrl &base, const QString &model, const QString &prompt)
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(base.toString() + QStringLiteral("/v1/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), true},
        {QStringLiteral("max_tokens"), kMaxTokens},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), prompt}}}}};
    QNetworkReply *reply = net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ServerTimings out;
    const QList<QByteArray> lines = reply->readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("data: ")) continue;
        const QJsonObject chunk = QJsonDocument::fromJson(line.mid(6)).object();
        const QJsonObject timings = chunk.value(QStringLiteral("timings")).toObject();
        if (timings.isEmpty()) continue;
        out.predictedPerSecond = timings.value(QStringLiteral("predicted_per_second")).toDouble();
        out.promptMs = timings.value(QStringLiteral("prompt_ms")).toDouble();
    }
    reply->deleteLater();
    return out;
}

bool waitFor(const std::shared_ptr<ArenaRace> &race, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (race->isFinished()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return race->isFinished();
}

CloudApiProvider peerProvider(const QString &baseUrl)
{
    CloudApiProvider p;
    p.id = QStringLiteral("llama");
    p.name = QStringLiteral("llama-server");
    p.type = CloudApiType::openaiCompatible;
    p.baseUrl = baseUrl;
    return p;
}

void BM_ArenaAgainstServerTimings(benchmark::State &state)
{
    if (!LlamaServerPeer::isAvailable()) {
        state.SkipWithError(qPrintable(LlamaServerPeer::unavailableReason()));
        return;
    }
    LlamaServerPeer peer;
    if (!peer.start({QStringLiteral("--threads"), QStringLiteral("2")})) {
        state.SkipWithError(qPrintable(peer.errorText()));
        return;
    }
    ArenaService::maxTokensOverrideForTests = kMaxTokens;
    const QString base = peer.baseUrl().toString();
    ArenaService::instance().setProvidersSource(
        [base] { return QList<CloudApiProvider>{peerProvider(base + QStringLiteral("/v1"))}; });
    const ArenaContestant contestant = ArenaContestant::fromLocalServerProvider(
        QStringLiteral("llama"), peer.modelAlias(), QStringLiteral("jan"), QStringLiteral("a"), 1u);
    int n = 0;
    double arenaTps = 0, serverTps = 0, arenaTtft = 0, serverPromptMs = 0;
    int runs = 0;
    for (auto _ : state) {
        const ServerTimings server = directTimings(peer.baseUrl(), peer.modelAlias(), promptFor(++n));
        auto race = std::make_shared<ArenaRace>(QList<ArenaContestant>{contestant}, QStringList{promptFor(++n)},
                                                ArenaSameProviderSchedule::parallel, AppSettings());
        race->start();
        if (!waitFor(race, 120000)) {
            state.SkipWithError("the race did not finish");
            break;
        }
        const ArenaContestantResult &r = race->results().at(0);
        arenaTps += r.metrics.tokensPerSecond.value_or(0);
        arenaTtft += r.metrics.ttftMs.value_or(0);
        serverTps += server.predictedPerSecond;
        serverPromptMs += server.promptMs;
        ++runs;
    }
    if (runs > 0) {
        state.counters["arena_tps"] = arenaTps / runs;
        state.counters["server_tps"] = serverTps / runs;
        state.counters["tps_ratio"] = serverTps > 0 ? arenaTps / serverTps : 0;
        state.counters["arena_ttft_ms"] = arenaTtft / runs;
        state.counters["server_prompt_ms"] = serverPromptMs / runs;
    }
    ArenaService::instance().setProvidersSource({});
    ArenaService::maxTokensOverrideForTests.reset();
}
BENCHMARK(BM_ArenaAgainstServerTimings)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
