// Honest arena figures against the real llama-server peer: the arena's
// tokens/s for a contestant beside the speed llama-server itself reports
// (`timings.predicted_per_second` of its last stream chunk) for the same
// request, and the arena's first-token time beside the server's own
// `timings.prompt_ms`. Targets: speed within 10 %, first token not below
// prompt_ms. The server is added as a user adds llama-server: an OpenAI-style
// provider at its local address, which the arena asks for its token count.
// The arena reaches the server through a relay on 127.0.0.1 that
// keeps a copy of the answer, so both figures come from one request. Every
// request gets a prompt of its own, so no run profits from the prompt cache.
#include "BenchMain.h"
#include "services/arena/ArenaRace.h"
#include "services/arena/ArenaService.h"
#include "support/LlamaServerPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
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
    double predictedN = 0;
};

// Passes every connection through to the server byte for byte and keeps what
// the server answered.
class RecordingRelay : public QObject
{
public:
    explicit RecordingRelay(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                pipe(client);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray takeAnswered() { return std::exchange(m_answered, {}); }

private:
    void pipe(QTcpSocket *client)
    {
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
        QObject::connect(client, &QTcpSocket::readyRead, upstream,
                         [client, upstream] { upstream->write(client->readAll()); });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
            const QByteArray bytes = upstream->readAll();
            m_answered += bytes;
            client->write(bytes);
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    QTcpServer m_server;
    quint16 m_upstreamPort;
    QByteArray m_answered;
};

// The timings of the last stream chunk that carries them.
ServerTimings timingsIn(const QByteArray &answered)
{
    ServerTimings out;
    for (const QByteArray &line : answered.split('\n')) {
        if (!line.startsWith("data: ")) continue;
        const QJsonObject timings =
            QJsonDocument::fromJson(line.mid(6).trimmed()).object().value(QStringLiteral("timings")).toObject();
        if (timings.isEmpty()) continue;
        out.predictedPerSecond = timings.value(QStringLiteral("predicted_per_second")).toDouble();
        out.promptMs = timings.value(QStringLiteral("prompt_ms")).toDouble();
        out.predictedN = timings.value(QStringLiteral("predicted_n")).toDouble();
    }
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
    RecordingRelay relay(quint16(peer.baseUrl().port()));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(relay.port());
    ArenaService::instance().setProvidersSource(
        [base] { return QList<CloudApiProvider>{peerProvider(base + QStringLiteral("/v1"))}; });
    const ArenaContestant contestant =
        ArenaContestant::cloud(QStringLiteral("llama"), peer.modelAlias(), QStringLiteral("a"), 1u);
    int n = 0;
    double arenaTps = 0, serverTps = 0, arenaTtft = 0, serverPromptMs = 0, arenaTokens = 0, serverTokens = 0;
    int runs = 0;
    int guardStopped = 0;
    int estimated = 0;
    double smallestTtftMargin = 1e9;
    for (auto _ : state) {
        relay.takeAnswered();
        auto race = std::make_shared<ArenaRace>(QList<ArenaContestant>{contestant}, QStringList{promptFor(++n)},
                                                ArenaSameProviderSchedule::parallel, AppSettings());
        race->start();
        if (!waitFor(race, 120000)) {
            state.SkipWithError("the race did not finish");
            break;
        }
        const ServerTimings server = timingsIn(relay.takeAnswered());
        const ArenaContestantResult &r = race->results().at(0);
        if (server.predictedPerSecond <= 0) {
            state.SkipWithError("the server's answer carried no timings");
            break;
        }
        // Only answers the repetition guard let run to their end compare with the server's figures.
        if (r.metrics.stopReason == QLatin1String("repetition")) {
            ++guardStopped;
            continue;
        }
        if (r.metrics.tokensEstimated) ++estimated;
        smallestTtftMargin = std::min(smallestTtftMargin, r.metrics.ttftMs.value_or(0) - server.promptMs);
        arenaTps += r.metrics.tokensPerSecond.value_or(0);
        arenaTtft += r.metrics.ttftMs.value_or(0);
        arenaTokens += double(r.metrics.outputTokens.value_or(0));
        serverTps += server.predictedPerSecond;
        serverPromptMs += server.promptMs;
        serverTokens += server.predictedN;
        ++runs;
    }
    if (runs > 0) {
        state.counters["arena_tps"] = arenaTps / runs;
        state.counters["server_tps"] = serverTps / runs;
        state.counters["tps_ratio"] = serverTps > 0 ? arenaTps / serverTps : 0;
        state.counters["arena_ttft_ms"] = arenaTtft / runs;
        state.counters["server_prompt_ms"] = serverPromptMs / runs;
        // 1 when the arena counts with the server's own usage block.
        state.counters["token_count_ratio"] = serverTokens > 0 ? arenaTokens / serverTokens : 0;
        state.counters["estimated_runs"] = estimated;
        // At least 0: the first token never comes before the server has read the prompt.
        state.counters["min_ttft_minus_prompt_ms"] = smallestTtftMargin;
    }
    state.counters["runs"] = runs;
    state.counters["guard_stopped_runs"] = guardStopped;
    ArenaService::instance().setProvidersSource({});
    ArenaService::maxTokensOverrideForTests.reset();
}
BENCHMARK(BM_ArenaAgainstServerTimings)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
