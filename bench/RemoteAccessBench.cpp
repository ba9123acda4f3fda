// Remote access to a home host on this machine (its LAN server and a relay on
// 127.0.0.1, the host's proxy in this process):
//   - one small request over the direct LAN path and the same request through
//     the relay, in the same run;
//   - the time until requests succeed over the relay after the LAN server
//     disappears (the open limit of the LAN client plus the fallback);
//   - with no LAN path configured, the cost of the per-request check in the
//     shared HTTP client beside a plain request to the same local server.

#include "remote/HomeLanPath.h"
#include "remote/RemoteConnectionInfo.h"
#include "remote/RemoteTestSupport.h"
#include "services/http/LanRoute.h"
#include "services/http/ServerHttpClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

struct RemoteBenchWorld {
    QTemporaryDir home;
    FakeHttpServer upstream;
    std::unique_ptr<LoopbackHomeHost> host;
};
RemoteBenchWorld *g_world = nullptr;

void remoteSpinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

HttpHeaders remoteHeaders()
{
    HttpHeaders headers;
    headers.set(QStringLiteral("X-Parvel-Token"), LoopbackHomeHost::kToken);
    headers.set(QStringLiteral("X-Parvel-Backend"), QStringLiteral("lmStudio"));
    return headers;
}

// One GET through the shared client; the status (0 for a transport failure).
int remoteGet(ServerHttpClient &client, const QUrl &url, const HttpHeaders &headers)
{
    QNetworkReply *reply = client.start("GET", url, headers);
    const HttpResponse response = QCoro::waitFor(ServerHttpClient::collect(reply, 30000));
    return response.isTransportError() ? 0 : response.status;
}

bool useLanPath(bool on)
{
    HomeLanPath &path = HomeLanPath::instance();
    if (!on) {
        path.disable();
        return !path.isActive();
    }
    LoopbackHomeHost &host = *g_world->host;
    path.configure(true, host.fingerprint, {host.lanUrl()}, host.relayUrl(), LoopbackHomeHost::kToken);
    remoteSpinUntil([&path] { return path.isActive() || !path.isProbeRunning(); }, 15000);
    // The same pairing again starts no probe of its own: ask for one.
    if (!path.isActive()) QCoro::waitFor(path.probe());
    return path.isActive();
}

// Arg 0: through the relay; 1: over the direct LAN path.
void BM_SmallRequest(benchmark::State &state)
{
    const bool lan = state.range(0) == 1;
    if (!useLanPath(lan)) {
        state.SkipWithError("the LAN path did not come up");
        return;
    }
    ServerHttpClient client;
    const QUrl url(g_world->host->relayUrl() + QStringLiteral("/v1/models"));
    const HttpHeaders headers = remoteHeaders();
    remoteGet(client, url, headers); // connection set up, not measured
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int status = remoteGet(client, url, headers);
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        if (status != 200) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    state.SetLabel(lan ? "direct LAN path" : "relay");
}

// From the moment the LAN server goes until a request succeeds over the relay.
void BM_FallbackAfterLanLoss(benchmark::State &state)
{
    LoopbackHomeHost &host = *g_world->host;
    const QUrl url(host.relayUrl() + QStringLiteral("/v1/models"));
    const HttpHeaders headers = remoteHeaders();
    double worst = 0;
    for (auto _ : state) {
        if (!useLanPath(true)) {
            state.SkipWithError("the LAN path did not come up");
            return;
        }
        ServerHttpClient client;
        remoteGet(client, url, headers);
        host.stopLan();
        // Arg 1: the address still takes connections but never answers (a host
        // gone quiet), so only the LAN client's open limit ends the attempt.
        std::unique_ptr<QTcpServer> silent;
        std::vector<QTcpSocket *> held;
        if (state.range(0) == 1) {
            silent = std::make_unique<QTcpServer>();
            silent->listen(QHostAddress::LocalHost, quint16(host.lanPort));
            QObject::connect(silent.get(), &QTcpServer::newConnection, silent.get(), [&silent, &held] {
                while (QTcpSocket *socket = silent->nextPendingConnection())
                    held.push_back(socket);
            });
        }
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        while (status != 200 && clock.elapsed() < 30000)
            status = remoteGet(client, url, headers);
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        silent.reset();
        host.startLan();
        if (status != 200) {
            state.SkipWithError("the relay never answered");
            return;
        }
    }
    state.counters["worst_s"] = worst;
    state.SetLabel(state.range(0) == 1 ? "silent host" : "refused");
}

// With no LAN path configured: the same request through the shared client
// without the LAN route installed (arg 0) and with it (arg 1), alternating so
// load changes hit both alike; and the check itself timed apart, as a share
// of a plain request.
void BM_PlainRequestCheck(benchmark::State &state)
{
    useLanPath(false);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/models").arg(g_world->upstream.port()));
    ServerHttpClient client;
    const HttpHeaders none;
    HomeLanPath &path = HomeLanPath::instance();
    const auto timedGet = [&](LanRoute *route, qint64 *ns) {
        LanRoute::install(route);
        QElapsedTimer clock;
        clock.start();
        const int status = remoteGet(client, url, none);
        *ns = clock.nsecsElapsed();
        return status == 200;
    };
    qint64 warm = 0;
    timedGet(nullptr, &warm);
    double plainNs = 0;
    double checkedNs = 0;
    for (auto _ : state) {
        qint64 a = 0;
        qint64 b = 0;
        const bool ok = timedGet(nullptr, &a) && timedGet(&path, &b);
        if (!ok) {
            state.SkipWithError("the request failed");
            break;
        }
        plainNs += double(a);
        checkedNs += double(b);
        state.SetIterationTime(double(state.range(0) == 1 ? b : a) * 1e-9);
    }
    LanRoute::install(&path);
    constexpr int kChecks = 20000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kChecks; ++i)
        benchmark::DoNotOptimize(path.lanUriFor(url));
    const double checkNs = double(clock.nsecsElapsed()) / kChecks;
    const double perRequest = plainNs / double(std::max<qint64>(1, state.iterations()));
    state.counters["overhead_pct"] = plainNs > 0 ? (checkedNs - plainNs) / plainNs * 100.0 : 0;
    state.counters["check_ns"] = checkNs;
    state.counters["check_pct"] = perRequest > 0 ? checkNs / perRequest * 100.0 : 0;
    state.SetLabel(state.range(0) == 1 ? "route installed" : "no route");
}

} // namespace

BENCHMARK(BM_SmallRequest)->Arg(0)->Arg(1)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallbackAfterLanLoss)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRequestCheck)->Arg(0)->Arg(1)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    qputenv("PARVEL_TEST", "1");
    QCoreApplication app(argc, argv);
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    setLoopbackLanAllowedForTesting(true);
    {
        RemoteBenchWorld world;
        AppPaths::setRootForTesting(world.home.path());
        if (!world.upstream.listen()) return 1;
        world.upstream.route("GET", QStringLiteral("/v1/models"),
                             FakeHttpServer::Response::json(R"({"data":[{"id":"small-model"}]})"));
        world.host = std::make_unique<LoopbackHomeHost>(world.home.filePath(QStringLiteral("host")));
        world.host->start({{QStringLiteral("lmStudio"), int(world.upstream.port())}});
        g_world = &world;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        HomeLanPath::instance().resetForTesting();
        world.host->stop();
        g_world = nullptr;
    }
    return 0;
}
