// The home host's request pipeline under load, each figure beside a direct
// fetch of the same upstream in the same run: the added delay per streamed
// event and of the first event on a kept-alive connection through the LAN
// server and the proxy (the TLS handshake apart), the throughput and the
// host's peak memory for a 64 MiB image (and, for the share of the TLS leg,
// the same image sent by the LAN server from memory), and the tokens per
// second of the llama-server peer through the proxy.
//
// The figures that decide are the interleaved ones (the *_RatioOfMedians and
// *_Interleaved cases): a direct fetch of 64 MiB whose reader falls behind
// Qt's network thread buffers the whole body and runs several times slower
// than one that keeps up, and which of the two a run gets depends on the
// machine's load, so a mean of three fetches in a row says little. The
// image's deciding case reads it with curl in a process of its own, as a phone
// would, for both legs: a reader in this process shares the host's event loop
// and its buffers count as the host's memory, and Qt's TLS reader decrypts
// slower than the host sends.

#include "BenchImageReaders.h"
#include "BenchMedian.h"
#include "BenchMemory.h"
#include "BenchUpstream.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "desktop/homehost/proxy/HostRequestHandler.h"
#include "desktop/homehost/proxy/HostResponseSink.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "utils/CertificateFingerprint.h"
#include "utils/NextSignal.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace BenchImageReaders;
using Clock = std::chrono::steady_clock;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void spinUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

BenchUpstream *g_upstream = nullptr;

struct Host {
    QTemporaryDir root;
    std::unique_ptr<DesktopRuntimeManager> runtime = DesktopRuntimeManager::createForTesting();
    std::unique_ptr<DesktopRequestProxy> proxy;
    std::unique_ptr<SecretStore> secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
    std::unique_ptr<DesktopLanServer> server;
    QString pin;
    int port = 0;

    Host()
    {
        AppPaths::setRootForTesting(root.path());
        proxy = std::make_unique<DesktopRequestProxy>(*runtime);
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), g_upstream->port);
        const QString file = QDir(root.path()).filePath(QStringLiteral("identity.json"));
        server = std::make_unique<DesktopLanServer>(
            std::make_unique<DesktopLanIdentityStore>([file] { return file; }, secrets.get()));
        server->setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
        server->setPortRangeForTesting(18743, 18760);
        bool started = false;
        startServer(&started);
        spinUntil([&started] { return started; });
        port = server->port().value_or(0);
        pin = server->identity() ? server->identity()->fingerprint : QString();
    }

    QCoro::Task<void> startServer(bool *started)
    {
        const auto handler = std::make_shared<HostProxyHandler>(*proxy);
        const std::function<QString()> token = [] { return QStringLiteral("bench"); };
        co_await server->start(handler, token);
        *started = true;
    }

    QNetworkReply *get(QNetworkAccessManager &network, const QString &path, bool viaHost,
                       const QByteArray &backend = {})
    {
        const QString url = viaHost ? QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)
                                    : QStringLiteral("http://127.0.0.1:%1%2").arg(int(g_upstream->port)).arg(path);
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("x-parvel-token", "bench");
        if (!backend.isEmpty()) request.setRawHeader("x-parvel-backend", backend);
        QNetworkReply *reply = network.get(request);
        const QString expected = pin;
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, expected](const QList<QSslError> &errors) {
            if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), expected))
                reply->ignoreSslErrors(errors);
        });
        return reply;
    }
};

Host *g_host = nullptr;

// Per-event delay from the upstream's write to the reader, in ms.
std::vector<double> eventDelays(QNetworkAccessManager &network, bool viaHost)
{
    std::vector<qint64> arrived(BenchUpstream::kEvents, 0);
    QNetworkReply *reply = g_host->get(network, QStringLiteral("/sse"), viaHost);
    QByteArray pending;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const qint64 at = nowNs();
        pending += reply->readAll();
        qsizetype end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
            const QByteArray event = pending.left(end);
            pending.remove(0, end + 2);
            const qsizetype colon = event.lastIndexOf(':');
            const int index = event.mid(colon + 1, event.size() - colon - 2).toInt();
            if (index >= 0 && index < BenchUpstream::kEvents) arrived[std::size_t(index)] = at;
        }
    });
    spinUntil([reply] { return reply->isFinished(); });
    delete reply;
    std::vector<double> delays;
    for (int i = 0; i < BenchUpstream::kEvents; ++i)
        if (arrived[std::size_t(i)] > 0)
            delays.push_back((arrived[std::size_t(i)] - g_upstream->sentNs[std::size_t(i)]) / 1e6);
    return delays;
}

double firstEventMs(QNetworkAccessManager &network, bool viaHost)
{
    const qint64 start = nowNs();
    QNetworkReply *reply = g_host->get(network, QStringLiteral("/first"), viaHost);
    qint64 first = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (!first) first = nowNs();
        reply->readAll();
    });
    spinUntil([reply] { return reply->isFinished(); });
    delete reply;
    spinUntil([] { return false; }, 50);
    return (first - start) / 1e6;
}

void BM_StreamedEvents(benchmark::State &state)
{
    const bool viaHost = state.range(0) == 1;
    std::vector<double> delays;
    for (auto _ : state) {
        QNetworkAccessManager network;
        QElapsedTimer clock;
        clock.start();
        delays = eventDelays(network, viaHost);
        state.SetIterationTime(clock.nsecsElapsed() * 1e-9);
    }
    state.counters["events"] = double(delays.size());
    state.counters["median_delay_ms"] = benchMedian(delays);
    state.SetLabel(viaHost ? "LAN server + proxy" : "direct");
}

void BM_FirstEventKeptAlive(benchmark::State &state)
{
    const bool viaHost = state.range(0) == 1;
    QNetworkAccessManager network;
    const double cold = firstEventMs(network, viaHost); // connection (and TLS handshake) set up here
    std::vector<double> warm;
    for (auto _ : state) {
        const double ms = firstEventMs(network, viaHost);
        warm.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["first_event_ms"] = benchMedian(warm);
    state.counters["first_request_ms"] = cold;
    state.SetLabel(viaHost ? "LAN server + proxy (kept alive)" : "direct (kept alive)");
}

void BM_TlsHandshake(benchmark::State &state)
{
    for (auto _ : state) {
        QSslSocket socket;
        const QString pin = g_host->pin;
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, pin](const QList<QSslError> &errors) {
            if (certificateMatchesPin(socket.peerCertificate().toDer(), pin)) socket.ignoreSslErrors(errors);
        });
        QElapsedTimer clock;
        clock.start();
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(g_host->port));
        spinUntil([&socket] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; });
        state.SetIterationTime(clock.nsecsElapsed() * 1e-9);
        socket.abort();
    }
}

void BM_LargeImage(benchmark::State &state)
{
    const bool viaHost = state.range(0) == 1;
    double peak = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QNetworkAccessManager network;
        QCoreApplication::processEvents();
        BenchMemory::PeakGrowth growth;
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = g_host->get(network, QStringLiteral("/png"), viaHost);
        bytes = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { bytes += reply->readAll().size(); });
        spinUntil([reply] { return reply->isFinished(); });
        bytes += reply->readAll().size();
        state.SetIterationTime(clock.nsecsElapsed() * 1e-9);
        peak = std::max(peak, growth.mb());
        delete reply;
    }
    state.counters["MiB_per_s"] =
        benchmark::Counter(double(bytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_growth_MiB"] = peak;
    state.counters["bytes"] = double(bytes);
    state.SetLabel(viaHost ? "LAN server + proxy" : "direct");
}

// The first event on a kept-alive connection, direct and through the host in
// turns (41 rounds, each path on its own warmed connection): the added delay
// as the difference of the medians.
void BM_FirstEventKeptAlive_Interleaved(benchmark::State &state)
{
    QNetworkAccessManager directNetwork;
    QNetworkAccessManager hostNetwork;
    firstEventMs(directNetwork, false);
    firstEventMs(hostNetwork, true);
    std::vector<double> direct, host;
    for (auto _ : state) {
        for (int round = 0; round < 41; ++round) {
            direct.push_back(firstEventMs(directNetwork, false));
            host.push_back(firstEventMs(hostNetwork, true));
        }
        state.SetIterationTime(benchMedian(host) / 1e3);
    }
    state.counters["direct_ms"] = benchMedian(direct);
    state.counters["host_ms"] = benchMedian(host);
    state.counters["added_ms"] = benchMedian(host) - benchMedian(direct);
}

// The image cases' figures: throughput each way, their ratio as the direct
// median time over the host's, and the host's peak memory growth.
void setImageCounters(benchmark::State &state, const std::vector<double> &direct, const std::vector<double> &host,
                      double peak)
{
    const double mib = double(g_upstream->pngBytes) / (1024 * 1024);
    state.counters["direct_MiB_per_s"] = mib / (benchMedian(direct) / 1e3);
    state.counters["host_MiB_per_s"] = mib / (benchMedian(host) / 1e3);
    state.counters["ratio"] = benchMedian(direct) / benchMedian(host);
    state.counters["peak_growth_MiB"] = peak;
}

// Nine rounds of the image direct and through the host in turns; a fetch that
// did not bring the image whole (a negative time) ends the case.
template <typename Fetch>
void imageRounds(benchmark::State &state, Fetch &fetchOnce, std::vector<double> &direct, std::vector<double> &host)
{
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            const double d = fetchOnce(false);
            const double h = fetchOnce(true);
            if (d < 0 || h < 0) {
                state.SkipWithError("the image did not arrive whole");
                host.clear();
                return;
            }
            direct.push_back(d);
            host.push_back(h);
        }
        state.SetIterationTime(benchMedian(host) / 1e3);
    }
}

// The same as BM_LargeImage_QtReader_RatioOfMedians with the reader in this process,
// as the case once was: its peak is mostly the reader's (its TLS thread
// decrypts ahead of the event loop the host also runs on, into an unbounded
// reply buffer), so it is no figure of the host's memory.
void BM_LargeImage_InProcessReader_RatioOfMedians(benchmark::State &state)
{
    std::vector<double> direct, host;
    double peak = 0;
    const auto fetchOnce = [&peak](bool viaHost) -> double {
        QNetworkAccessManager network;
        QCoreApplication::processEvents();
        BenchMemory::PeakGrowth growth;
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = g_host->get(network, QStringLiteral("/png"), viaHost);
        qint64 bytes = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { bytes += reply->readAll().size(); });
        spinUntil([reply] { return reply->isFinished(); });
        bytes += reply->readAll().size();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (viaHost) peak = std::max(peak, growth.mb());
        delete reply;
        return bytes == g_upstream->pngBytes ? ms : -1;
    };
    imageRounds(state, fetchOnce, direct, host);
    if (host.empty()) return;
    setImageCounters(state, direct, host, peak);
}

// The 64 MiB image direct and through the host in turns (9 rounds), read by
// the Qt reader process: the throughput ratio as the direct median time over
// the host's, and the host's own peak memory growth. Qt's TLS read path
// decrypts far slower than the host sends (its thread is busy for the whole
// fetch), so through the host this mostly times the reader.
void BM_LargeImage_QtReader_RatioOfMedians(benchmark::State &state)
{
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reader")});
    if (!reader.waitForStarted()) {
        state.SkipWithError("the reader did not start");
        return;
    }
    std::vector<double> direct, host;
    double peak = 0;
    const auto fetchOnce = [&](bool viaHost) -> double {
        const QString url = viaHost ? QStringLiteral("https://127.0.0.1:%1/png").arg(g_host->port)
                                    : QStringLiteral("http://127.0.0.1:%1/png").arg(int(g_upstream->port));
        QCoreApplication::processEvents();
        BenchMemory::PeakGrowth growth;
        reader.write((url + QLatin1Char(' ') + g_host->pin + QLatin1Char('\n')).toUtf8());
        spinUntil([&reader] { return reader.canReadLine() || reader.state() != QProcess::Running; });
        if (viaHost) peak = std::max(peak, growth.mb());
        const QList<QByteArray> answer = reader.readLine().trimmed().split(' ');
        if (answer.size() != 2 || answer[0].toLongLong() != g_upstream->pngBytes) return -1;
        return answer[1].toLongLong() / 1e6;
    };
    imageRounds(state, fetchOnce, direct, host);
    reader.closeWriteChannel();
    reader.waitForFinished(5000);
    if (host.empty()) return;
    setImageCounters(state, direct, host, peak);
}

// The 64 MiB image direct (plain HTTP) and through the LAN server and the
// proxy (TLS) in turns (9 rounds), both read by curl in a process of its own:
// the throughput ratio as the direct median time over the host's, and the
// host's own peak memory growth. The reader is the same fast one for both
// legs, as a phone's TLS stack decrypts at memory speed: with Qt's reader
// (the case above) the host's leg times QSslSocket's decryption instead.
void BM_LargeImage_RatioOfMedians(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        state.SkipWithError("no curl (scripts/deps.sh)");
        return;
    }
    const QString keyFile = QDir(g_host->root.path()).filePath(QStringLiteral("lan-public-key.pem"));
    {
        QFile key(keyFile);
        const QSslCertificate certificate(g_host->server->identity()->certificate.toUtf8(), QSsl::Pem);
        if (certificate.isNull() || !key.open(QIODevice::WriteOnly) ||
            key.write(certificate.publicKey().toPem()) <= 0) {
            state.SkipWithError("no public key to pin");
            return;
        }
    }
    std::vector<double> direct, host, hostThreadMs, addedCpuMs;
    double peak = 0;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            const double directCpu = cpuMs(RUSAGE_SELF);
            const double d = curlFetchMs(QStringLiteral("http://127.0.0.1:%1/png").arg(int(g_upstream->port)), {},
                                         g_upstream->pngBytes);
            const double directCpuUsed = cpuMs(RUSAGE_SELF) - directCpu;
            QCoreApplication::processEvents();
            BenchMemory::PeakGrowth growth;
            const double threadCpu = cpuMs(RUSAGE_THREAD);
            const double hostCpu = cpuMs(RUSAGE_SELF);
            const double h = curlFetchMs(QStringLiteral("https://127.0.0.1:%1/png").arg(g_host->port), keyFile,
                                         g_upstream->pngBytes);
            hostThreadMs.push_back(cpuMs(RUSAGE_THREAD) - threadCpu);
            addedCpuMs.push_back(cpuMs(RUSAGE_SELF) - hostCpu - directCpuUsed);
            peak = std::max(peak, growth.mb());
            if (d < 0 || h < 0) {
                state.SkipWithError("the image did not arrive whole");
                break;
            }
            direct.push_back(d);
            host.push_back(h);
        }
        state.SetIterationTime(host.empty() ? 0 : benchMedian(host) / 1e3);
    }
    if (host.empty()) return;
    setImageCounters(state, direct, host, peak);
    // What the load does not change: the CPU time of the thread the host
    // serves on (the TLS stream, the writer and the proxy), its share of the
    // fetch, and the CPU time the host adds to the process's over the direct
    // fetch (its thread and Qt's thread reading the upstream).
    state.counters["host_thread_cpu_ms"] = benchMedian(hostThreadMs);
    state.counters["host_thread_busy"] = benchMedian(hostThreadMs) / benchMedian(host);
    state.counters["added_cpu_ms"] = benchMedian(addedCpuMs);
}

// Sends the image from memory as fast as the LAN writer takes it: a piece,
// then the next once the event loop has run, none while paused.
class MemoryImageHandler : public HostRequestHandler
{
public:
    explicit MemoryImageHandler(qint64 bytes) : m_bytes(bytes) { m_next.setSingleShot(true); }

    QCoro::Task<void> handle(HostRequestMessage, std::shared_ptr<HostResponseSink> sink) override
    {
        sink->start(200, {{QStringLiteral("content-type"), QStringLiteral("image/png")}});
        const QByteArray piece(256 * 1024, 'p');
        m_paused = false;
        for (qint64 sent = 0; sent < m_bytes;) {
            if (!m_paused) {
                const QByteArray bytes = piece.left(qsizetype(std::min<qint64>(piece.size(), m_bytes - sent)));
                sink->bytes(bytes);
                sent += bytes.size();
                if (!m_paused) m_next.start(0);
            }
            co_await NextSignal(&m_next, &QTimer::timeout);
        }
        sink->end();
    }
    void cancel(const QString &) override {}
    void pause(const QString &) override { m_paused = true; }
    void resume(const QString &) override
    {
        m_paused = false;
        m_next.start(0);
    }
    void cancelAll() override {}

private:
    const qint64 m_bytes;
    bool m_paused = false;
    QTimer m_next;
};

QCoro::Task<void> startMemoryServer(DesktopLanServer *server, qint64 bytes, bool *started)
{
    const std::function<QString()> token = [] { return QStringLiteral("bench"); };
    co_await server->start(std::make_shared<MemoryImageHandler>(bytes), token);
    *started = true;
}

// The same image direct and from the LAN server's memory in turns (9
// rounds): what the TLS leg alone (the LAN server, its writer and the
// reader's TLS) allows, without the proxy and its upstream.
void BM_LanServerFromMemory_RatioOfMedians(benchmark::State &state)
{
    const QString file = QDir(g_host->root.path()).filePath(QStringLiteral("memory-identity.json"));
    DesktopLanServer server(std::make_unique<DesktopLanIdentityStore>([file] { return file; }, g_host->secrets.get()));
    server.setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
    server.setPortRangeForTesting(18770, 18790);
    bool started = false;
    startMemoryServer(&server, g_upstream->pngBytes, &started);
    spinUntil([&started] { return started; });
    if (!server.port() || !server.identity()) {
        state.SkipWithError("the memory server did not start");
        return;
    }
    const QString pin = server.identity()->fingerprint;
    const QString memoryUrl = QStringLiteral("https://127.0.0.1:%1/png").arg(*server.port());
    const auto fetchOnce = [&](bool fromMemory) -> double {
        QNetworkAccessManager network;
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = nullptr;
        if (fromMemory) {
            QNetworkRequest request{QUrl(memoryUrl)};
            request.setRawHeader("x-parvel-token", "bench");
            reply = network.get(request);
            QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
                if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), pin))
                    reply->ignoreSslErrors(errors);
            });
        } else {
            reply = g_host->get(network, QStringLiteral("/png"), false);
        }
        qint64 bytes = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { bytes += reply->readAll().size(); });
        spinUntil([reply] { return reply->isFinished(); });
        bytes += reply->readAll().size();
        const double ms = clock.nsecsElapsed() / 1e6;
        delete reply;
        return bytes == g_upstream->pngBytes ? ms : -1;
    };
    std::vector<double> direct, memory;
    imageRounds(state, fetchOnce, direct, memory);
    if (memory.empty()) return;
    const double mib = double(g_upstream->pngBytes) / (1024 * 1024);
    state.counters["direct_MiB_per_s"] = mib / (benchMedian(direct) / 1e3);
    state.counters["lan_MiB_per_s"] = mib / (benchMedian(memory) / 1e3);
    state.counters["ratio"] = benchMedian(direct) / benchMedian(memory);
}

QString peerModelPath()
{
    const QString given = qEnvironmentVariable("PARVEL_LLAMA_MODEL");
    if (!given.isEmpty()) return given;
    QFile path(QDir::homePath() + QStringLiteral("/.cache/parvel-peers/llama-model.path"));
    if (!path.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(path.readAll()).trimmed();
}

QCoro::Task<void> startRuntime(DesktopRuntimeManager *runtime, QString model, bool *done)
{
    co_await runtime->ensureStarted(model);
    *done = true;
}

// Starts the llama-server peer once for the built-in benchmarks; false (with
// the reason given to `state`) when it cannot run here.
bool ensureBuiltinPeer(benchmark::State &state)
{
    const QString model = peerModelPath();
    if (model.isEmpty() || !QFile::exists(model)) {
        state.SkipWithError("no llama-server test model (scripts/test-peers.sh)");
        return false;
    }
    DesktopRuntimeManager &runtime = *g_host->runtime;
    if (!runtime.isRunning()) {
        // The tiny model on two threads: spinning threads on a shared machine
        // would measure the machine, not the proxy.
        DeviceCapability device;
        device.performanceCores = 2;
        DeviceCapabilityService::instance().setCapabilityForTesting(device);
        bool done = false;
        startRuntime(&runtime, model, &done);
        spinUntil([&done] { return done; });
        if (!runtime.isRunning()) {
            state.SkipWithError("the runtime did not start");
            return false;
        }
    }
    return true;
}

struct Completion {
    double seconds = 0;
    int tokens = -1; // -1: no completion
};

// One non-streamed 64-token completion, direct or through the LAN server and
// the proxy, on `network` (kept alive between calls).
Completion builtinCompletion(QNetworkAccessManager &network, bool viaHost)
{
    const DesktopRuntimeManager &runtime = *g_host->runtime;
    const QByteArray body = R"({"model":"m","stream":false,"max_tokens":64,"temperature":0,)"
                            R"("messages":[{"role":"user","content":"Hello"}]})";
    const QString url = viaHost ? QStringLiteral("https://127.0.0.1:%1/v1/chat/completions").arg(g_host->port)
                                : QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(runtime.port());
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("x-parvel-token", "bench");
    request.setRawHeader("x-parvel-backend", "builtin");
    request.setRawHeader("Authorization", "Bearer " + runtime.apiKey().toUtf8());
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.post(request, body);
    const QString pin = g_host->pin;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), pin))
            reply->ignoreSslErrors(errors);
    });
    spinUntil([reply] { return reply->isFinished(); });
    Completion out;
    out.seconds = clock.nsecsElapsed() * 1e-9;
    const nlohmann::json answer = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    delete reply;
    if (answer.is_object() && answer.contains("usage") && answer["usage"].is_object())
        out.tokens = answer["usage"].value("completion_tokens", 0);
    return out;
}

void BM_BuiltinTokens(benchmark::State &state)
{
    const bool viaHost = state.range(0) == 1;
    if (!ensureBuiltinPeer(state)) return;
    double tokens = 0, seconds = 0;
    QNetworkAccessManager network;
    for (auto _ : state) {
        const Completion done = builtinCompletion(network, viaHost);
        if (done.tokens < 0) {
            state.SkipWithError("no completion");
            return;
        }
        tokens += done.tokens;
        seconds += done.seconds;
        state.SetIterationTime(done.seconds);
    }
    state.counters["tokens_per_s"] = seconds > 0 ? tokens / seconds : 0;
    state.SetLabel(viaHost ? "LAN server + proxy" : "direct");
}

// Tokens per second direct and through the host in turns (31 rounds, which
// of the two goes first alternating), each path on its own client whose
// connection (and, through the host, the TLS session and the proxy's upstream
// connection) was set up by one request before the rounds: the ratio of the
// medians. The model's own time swings by several milliseconds between
// completions on a shared machine, far more than the host adds: the rounds
// are many so that the medians settle, and the order alternates so that
// neither path always follows the other's completion.
void BM_BuiltinTokens_RatioOfMedians(benchmark::State &state)
{
    if (!ensureBuiltinPeer(state)) return;
    QNetworkAccessManager directNetwork;
    QNetworkAccessManager hostNetwork;
    if (builtinCompletion(directNetwork, false).tokens < 0 || builtinCompletion(hostNetwork, true).tokens < 0) {
        state.SkipWithError("no completion");
        return;
    }
    std::vector<double> direct, host, directMs, hostMs, addedMs;
    for (auto _ : state) {
        for (int round = 0; round < 31; ++round) {
            Completion d, h;
            if (round % 2 == 0) {
                d = builtinCompletion(directNetwork, false);
                h = builtinCompletion(hostNetwork, true);
            } else {
                h = builtinCompletion(hostNetwork, true);
                d = builtinCompletion(directNetwork, false);
            }
            if (d.tokens <= 0 || h.tokens <= 0) {
                state.SkipWithError("no completion");
                return;
            }
            direct.push_back(d.tokens / d.seconds);
            host.push_back(h.tokens / h.seconds);
            directMs.push_back(d.seconds * 1e3);
            hostMs.push_back(h.seconds * 1e3);
            addedMs.push_back((h.seconds - d.seconds) * 1e3);
        }
        state.SetIterationTime(benchMedian(hostMs) / 1e3);
    }
    state.counters["direct_tokens_per_s"] = benchMedian(direct);
    state.counters["host_tokens_per_s"] = benchMedian(host);
    state.counters["direct_ms"] = benchMedian(directMs);
    state.counters["host_ms"] = benchMedian(hostMs);
    // What the host adds to a completion, round by round: on a loaded machine
    // the model's own time swings more between rounds than within one.
    state.counters["added_ms"] = benchMedian(addedMs);
    state.counters["ratio"] = benchMedian(host) / benchMedian(direct);
}

} // namespace

BENCHMARK(BM_TlsHandshake)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamedEvents)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstEventKeptAlive)->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeImage)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstEventKeptAlive_Interleaved)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeImage_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeImage_QtReader_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeImage_InProcessReader_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanServerFromMemory_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltinTokens)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltinTokens_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false");
    qputenv("PARVEL_TEST", "1");
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--reader") return runReader();
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    BenchUpstream upstream(64ll * 1024 * 1024);
    upstream.start();
    while (upstream.port == 0)
        QThread::msleep(1);
    g_upstream = &upstream;
    {
        Host host;
        g_host = &host;
        if (host.port == 0) {
            std::fprintf(stderr, "the LAN server did not start: %s\n", qPrintable(host.server->statusLine()));
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_host = nullptr;
    }
    upstream.quit();
    upstream.wait();
    return 0;
}
