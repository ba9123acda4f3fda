// The home host's two far links, each beside a direct fetch of the same
// upstream in the same run: 2,000 streamed events through the relay client
// (to a stand-in relay service on 127.0.0.1) and through the USB bridge (a
// fake usbmuxd spliced to a scripted phone on 127.0.0.1), with the added
// delay per event from the upstream's write to the far end; a 16 MiB image
// in Base64 frames over each, as throughput; and the service probe with all
// eight rows offline, beside one port check.
//
// The far ends of both links (the relay service, the phones and usbmuxd)
// run on other machines or processes in use, so here each has a thread of
// its own: the host's thread carries only the host's work, and sleeps while
// it waits as the app's does. The phones read Base64 chunk frames of the
// request they follow without a JSON tree, and every other frame with Qt's
// JSON reader. Beside the image's times, the CPU time per image of the
// host's threads and of the busiest far end's thread are counted: those do
// not move with the machine's load as times do, and the far end's shows
// whether the stand-ins hold the link back.

#include "BenchMedian.h"
#include "BenchUpstream.h"
#include "HostLinksStandIns.h"
#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/DesktopHostService.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "desktop/homehost/relay/DesktopRelayClient.h"
#include "desktop/homehost/usb/DesktopUsbBridge.h"
#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "services/channels/ChannelMessenger.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/storage/AppPaths.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/FakeUsbmuxd.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{

using OrderedJson = nlohmann::ordered_json;

qint64 linksNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs this thread's events until `done` (checked after each event; the far
// ends post one when they finish) or the time-out. It sleeps while nothing
// happens: a loop that polls without waiting would take a core from the
// machine the figures come from.
bool linksWaitUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(20);
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

BenchUpstream *g_links = nullptr;

// Notes the arrival of every event index found in `text`.
void noteEvents(QByteArray &pending, const QByteArray &text, std::vector<qint64> &arrived)
{
    const qint64 at = linksNowNs();
    pending += text;
    qsizetype end;
    while ((end = pending.indexOf("\n\n")) >= 0) {
        const QByteArray event = pending.left(end);
        pending.remove(0, end + 2);
        const qsizetype colon = event.lastIndexOf(':');
        const int index = event.mid(colon + 1, event.size() - colon - 2).toInt();
        if (index >= 0 && index < BenchUpstream::kEvents && arrived[std::size_t(index)] == 0)
            arrived[std::size_t(index)] = at;
    }
}

std::vector<double> delaysOf(const std::vector<qint64> &arrived)
{
    std::vector<double> out;
    for (int i = 0; i < BenchUpstream::kEvents; ++i)
        if (arrived[std::size_t(i)] > 0)
            out.push_back(double(arrived[std::size_t(i)] - g_links->sentNs[std::size_t(i)]) / 1e6);
    return out;
}

// The relay service, the phone behind it, usbmuxd and the phone on the
// cable, each on its own thread, as each runs on its own machine or process
// (the relay passes each frame on to its phone as it is). One request is
// followed at a time.
class LinksFarEnds
{
public:
    bool start()
    {
        m_relayThread.make = [this] {
            m_relay = std::make_unique<LinksRelay>();
            m_relay->onHostText = [this](const QByteArray &text) {
                m_relayPhoneThread.post([this, text] { m_relayReader.onFrameText(text); });
            };
            if (!m_relay->listen()) return false;
            relayUrl = m_relay->wsUrl();
            return true;
        };
        m_relayThread.unmake = [this] { m_relay.reset(); };
        m_relayPhoneThread.make = [] { return true; };
        m_relayPhoneThread.unmake = [] {};
        m_phoneThread.make = [this] {
            m_phone = std::make_unique<LinksPhone>();
            m_phone->connected = &tunnelOpen;
            m_phone->onLine = [this](QByteArrayView line) { m_usbReader.onFrameText(line); };
            if (!m_phone->listen()) return false;
            m_phonePort = m_phone->server.serverPort();
            return true;
        };
        m_phoneThread.unmake = [this] { m_phone.reset(); };
        m_usbmuxdThread.make = [this] {
            m_usbmuxd = std::make_unique<FakeUsbmuxd>();
            m_usbmuxd->phonePort = m_phonePort;
            if (!m_usbmuxd->listen()) return false;
            usbmuxdPath = m_usbmuxd->socketPath();
            return true;
        };
        m_usbmuxdThread.unmake = [this] { m_usbmuxd.reset(); };
        m_relayThread.setObjectName(QStringLiteral("relay"));
        m_relayPhoneThread.setObjectName(QStringLiteral("relay-phone"));
        m_phoneThread.setObjectName(QStringLiteral("phone"));
        m_usbmuxdThread.setObjectName(QStringLiteral("usbmuxd"));
        for (LinksThread *thread : {&m_relayPhoneThread, &m_relayThread, &m_phoneThread, &m_usbmuxdThread}) {
            thread->start();
            while (thread->state == 0)
                QThread::msleep(1);
            if (thread->state < 0) return false;
        }
        return true;
    }

    ~LinksFarEnds()
    {
        for (LinksThread *thread : {&m_usbmuxdThread, &m_phoneThread, &m_relayThread, &m_relayPhoneThread}) {
            thread->quit();
            thread->wait();
        }
    }

    // Follows the request `id` from now on and sends it: over the relay as a
    // message, or over the tunnel as a line. True when its last frame came in time.
    bool fetch(const QString &id, std::function<void(const QByteArray &)> body, const OrderedJson &message,
               bool overTunnel)
    {
        LinksReader &reader = overTunnel ? m_usbReader : m_relayReader;
        reader.ended = false;
        const auto begin = [this, &reader, id, body = std::move(body), message, overTunnel] {
            reader.wantedId = id;
            reader.onBody = body;
            if (!overTunnel)
                m_relay->send(message);
            else if (m_phone->tunnel)
                m_phone->tunnel->write(QByteArray::fromStdString(message.dump()) + '\n');
        };
        (overTunnel ? m_phoneThread : m_relayThread).post(begin);
        return linksWaitUntil([&reader] { return reader.ended.load(std::memory_order_acquire); });
    }

    QString relayUrl;
    QString usbmuxdPath;
    std::atomic<bool> tunnelOpen{false};

private:
    LinksThread m_relayThread, m_relayPhoneThread, m_phoneThread, m_usbmuxdThread;
    std::unique_ptr<LinksRelay> m_relay;
    std::unique_ptr<LinksPhone> m_phone;
    std::unique_ptr<FakeUsbmuxd> m_usbmuxd;
    int m_phonePort = 0;
    LinksReader m_relayReader, m_usbReader;
};

QCoro::Task<void> linksRun(QCoro::Task<void> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

bool linksAwait(QCoro::Task<void> task)
{
    bool done = false;
    linksRun(std::move(task), &done);
    return linksWaitUntil([&done] { return done; }, 30000);
}

struct Links {
    QTemporaryDir root;
    std::unique_ptr<DesktopRuntimeManager> runtime = DesktopRuntimeManager::createForTesting();
    std::unique_ptr<DesktopRequestProxy> proxy;
    LinksFarEnds far;
    std::unique_ptr<DesktopRelayClient> relayClient;
    std::unique_ptr<DesktopUsbBridge> usb;
    int nextId = 0;
    bool ready = false;

    Links()
    {
        AppPaths::setRootForTesting(root.path());
        proxy = std::make_unique<DesktopRequestProxy>(*runtime);
        proxy->setTokenProvider([] { return QStringLiteral("bench-token"); });
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), g_links->port);

        if (!far.start()) return;
        relayClient = std::make_unique<DesktopRelayClient>();
        relayClient->setRelayUrl(far.relayUrl);
        relayClient->setHandler(
            std::make_shared<HostProxyHandler>(*proxy, DesktopRelayBackends::defaults, HostChannel::relay()));
        linksAwait(relayClient->connect(QStringLiteral("abcdef0123456789"), QStringLiteral("bench-token")));
        if (!linksWaitUntil([this] { return relayClient->isConnected(); }, 10000)) return;

        UsbmuxdClient::setSocketPathForTesting(far.usbmuxdPath);
        usb = std::make_unique<DesktopUsbBridge>(proxy.get());
        usb->setDelaysForTesting(100, 100);
        linksAwait(usb->start());
        if (!linksWaitUntil([this] { return usb->hasConnectedPeer() && far.tunnelOpen; }, 10000)) return;
        ready = true;
    }

    ~Links()
    {
        if (usb) linksAwait(usb->stop());
        if (relayClient) linksAwait(relayClient->disconnect());
        UsbmuxdClient::setSocketPathForTesting(QString());
    }

    OrderedJson request(const QString &id, const char *path) const
    {
        return {{"type", "request"},
                {"id", id.toStdString()},
                {"method", "GET"},
                {"path", path},
                {"headers", {{"x-parvel-token", "bench-token"}}}};
    }
};

Links *g_host = nullptr;

enum class Path { direct, relay, usb };

const char *pathLabel(Path path)
{
    switch (path) {
    case Path::direct:
        return "direct";
    case Path::relay:
        return "relay";
    case Path::usb:
        return "USB tunnel";
    }
    return "";
}

// Runs one request over `path`; every frame's (or the direct reply's) bytes go
// to `onBody` as they arrive. False when it did not end in time.
bool fetch(Path path, const char *route, const std::function<void(const QByteArray &)> &onBody)
{
    if (path == Path::direct) {
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(int(g_links->port)).arg(route))));
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &onBody] { onBody(reply->readAll()); });
        const bool ended = linksWaitUntil([reply] { return reply->isFinished(); });
        onBody(reply->readAll());
        delete reply;
        return ended;
    }
    const QString id = QStringLiteral("b%1").arg(++g_host->nextId);
    return g_host->far.fetch(id, onBody, g_host->request(id, route), path == Path::usb);
}

void BM_StreamedEvents(benchmark::State &state)
{
    const Path path = Path(state.range(0));
    std::vector<double> delays;
    for (auto _ : state) {
        std::vector<qint64> arrived(BenchUpstream::kEvents, 0);
        QByteArray pending;
        QElapsedTimer clock;
        clock.start();
        if (!fetch(path, "/sse", [&](const QByteArray &bytes) { noteEvents(pending, bytes, arrived); })) {
            state.SkipWithError("the stream did not end");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() * 1e-9);
        delays = delaysOf(arrived);
    }
    state.counters["events"] = double(delays.size());
    state.counters["median_delay_ms"] = benchMedian(delays);
    state.SetLabel(pathLabel(path));
}

void BM_Image(benchmark::State &state)
{
    const Path path = Path(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        QElapsedTimer clock;
        clock.start();
        if (!fetch(path, "/png", [&bytes](const QByteArray &piece) { bytes += piece.size(); })) {
            state.SkipWithError("the image did not arrive");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() * 1e-9);
    }
    if (bytes != g_links->pngBytes) state.SkipWithError("bytes went missing");
    state.counters["MiB_per_s"] =
        benchmark::Counter(double(bytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(pathLabel(path));
}

// CPU time of one fetch: the host's (every thread but the far ends' and the
// upstream server's) and that of the busiest far end thread.
struct LinksCpuSample {
    std::map<QByteArray, qint64> threads;
    qint64 process = 0;

    static LinksCpuSample take()
    {
        LinksCpuSample out;
        out.threads = linksThreadCpuNs();
        out.process = linksProcessCpuNs();
        return out;
    }
};

std::pair<double, double> linksCpuMs(const LinksCpuSample &before, qint64 processAfter,
                                     const std::map<QByteArray, qint64> &threadsAfter)
{
    qint64 outside = 0;
    qint64 busiest = 0;
    for (const char *name : {"relay", "relay-phone", "phone", "usbmuxd", "upstream"}) {
        const auto was = before.threads.find(name);
        const auto now = threadsAfter.find(name);
        if (was == before.threads.end() || now == threadsAfter.end()) continue;
        const qint64 spent = now->second - was->second;
        outside += spent;
        if (QByteArrayView(name) != "upstream") busiest = std::max(busiest, spent);
    }
    return {double(processAfter - before.process - outside) / 1e6, double(busiest) / 1e6};
}

// The image over the direct path, the relay and the USB tunnel in turns, 15
// rounds: each link's throughput as a ratio of medians against the direct
// fetch of the same rounds, and the CPU medians per image.
void BM_Image_RatioOfMedians(benchmark::State &state)
{
    QList<qint64> times[3];
    std::vector<double> hostCpu[3];
    std::vector<double> farCpu[3];
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            for (int p = 0; p < 3; ++p) {
                qint64 bytes = 0;
                const LinksCpuSample before = LinksCpuSample::take();
                QElapsedTimer clock;
                clock.start();
                if (!fetch(Path(p), "/png", [&bytes](const QByteArray &piece) { bytes += piece.size(); }) ||
                    bytes != g_links->pngBytes) {
                    state.SkipWithError("the image did not arrive whole");
                    return;
                }
                times[p].append(clock.nsecsElapsed());
                const qint64 processAfter = linksProcessCpuNs();
                const auto [host, far] = linksCpuMs(before, processAfter, linksThreadCpuNs());
                hostCpu[p].push_back(host);
                farCpu[p].push_back(far);
            }
        }
        state.SetIterationTime(benchMedianMs(times[1]) / 1e3);
    }
    const double mib = double(g_links->pngBytes) / (1024 * 1024);
    state.counters["direct_MiB_per_s"] = mib / (benchMedianMs(times[0]) / 1e3);
    state.counters["relay_MiB_per_s"] = mib / (benchMedianMs(times[1]) / 1e3);
    state.counters["usb_MiB_per_s"] = mib / (benchMedianMs(times[2]) / 1e3);
    // Throughput ratios: the direct median time over the link's.
    state.counters["relay_ratio"] = benchMedianMs(times[0]) / benchMedianMs(times[1]);
    state.counters["usb_ratio"] = benchMedianMs(times[0]) / benchMedianMs(times[2]);
    state.counters["direct_host_cpu_ms"] = benchMedian(hostCpu[0]);
    state.counters["relay_host_cpu_ms"] = benchMedian(hostCpu[1]);
    state.counters["usb_host_cpu_ms"] = benchMedian(hostCpu[2]);
    state.counters["relay_far_cpu_ms"] = benchMedian(farCpu[1]);
    state.counters["usb_far_cpu_ms"] = benchMedian(farCpu[2]);
}

// A port check that never hears back: what an address without a machine
// behind it costs. Loopback answers closed ports at once, so the wait is
// stood in for.
QCoro::Task<bool> silentPortCheck(QString, int)
{
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(DesktopHostService::kPortCheckMs);
    co_await wait;
    co_return false;
}

QCoro::Task<void> oneCheck(bool silent, int port)
{
    QObject owner;
    if (silent)
        co_await silentPortCheck(QStringLiteral("127.0.0.1"), port);
    else
        co_await DesktopHostService::_isPortOpen(QStringLiteral("127.0.0.1"), port, &owner);
}

QCoro::Task<void> switchAllRowsOn(DesktopHostService *service, QString imageUrl, QString comfyUrl)
{
    co_await service->setAdvertiseBuiltin(true);
    co_await service->setAdvertiseLmStudio(true);
    co_await service->setAdvertiseOllama(true);
    co_await service->setAdvertiseOmlx(true);
    co_await service->setAdvertiseJan(true);
    co_await service->setAdvertiseUnsloth(true);
    co_await service->setA1111Url(imageUrl);
    co_await service->setComfyUiUrl(comfyUrl);
    co_await service->setKokoroEnabled(true);
}

int closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Arg 0: real checks of closed loopback ports; 1: every check waits its full
// time. Each beside one check of the same kind.
void BM_ProbeAllOffline(benchmark::State &state)
{
    const bool silent = state.range(0) == 1;
    QTemporaryDir dir;
    ChannelMessenger messenger;
    auto tray = DesktopTrayService::createForTesting(&messenger);
    SecretStore secrets(std::make_unique<InMemorySecureStore>());
    Preferences prefs(QDir(dir.path()).filePath(QStringLiteral("prefs.json")));
    DesktopKokoroServer kokoro;
    DesktopUsbBridge usb(g_host->proxy.get());
    const QString file = QDir(dir.path()).filePath(QStringLiteral("identity.json"));
    DesktopLanServer lan(std::make_unique<DesktopLanIdentityStore>([file] { return file; }, &secrets));
    lan.setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
    const QStringList backends{"lmStudio", "ollama", "omlx", "jan", "unsloth"};
    for (const QString &kind : backends)
        DesktopRequestProxy::setBackendPortForTesting(kind, closedLoopbackPort());
    g_host->runtime->setBinaryPathForTesting(std::nullopt);
    DesktopHostService::Components parts;
    parts.prefs = &prefs;
    parts.secrets = &secrets;
    parts.tray = tray.get();
    parts.lan = &lan;
    parts.proxy = g_host->proxy.get();
    parts.runtime = g_host->runtime.get();
    parts.kokoro = &kokoro;
    parts.usb = &usb;
    parts.supportDir = dir.path();
    std::unique_ptr<DesktopHostService> service = DesktopHostService::create(parts);
    if (silent) service->setPortCheckForTesting(silentPortCheck);
    linksAwait(switchAllRowsOn(service.get(), QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()),
                               QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())));
    linksWaitUntil([&service] { return !service->isProbing(); }, 10000);

    std::vector<double> probes;
    std::vector<double> singles;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        linksAwait(oneCheck(silent, closedLoopbackPort()));
        singles.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        linksAwait(service->probeServices());
        const double ms = clock.nsecsElapsed() / 1e6;
        probes.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    int offline = 0;
    for (const DesktopServiceStatus &row : service->services())
        if (row.state == DesktopServiceState::offline) ++offline;
    state.counters["rows"] = double(service->services().size());
    state.counters["offline_rows"] = offline;
    state.counters["probe_ms"] = benchMedian(probes);
    state.counters["one_check_ms"] = benchMedian(singles);
    state.SetLabel(silent ? "every check waits its full time" : "closed loopback ports");
    service.reset();
    linksAwait(usb.stop());
    for (const QString &kind : backends)
        DesktopRequestProxy::setBackendPortForTesting(kind, 0);
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), g_links->port);
}

} // namespace

BENCHMARK(BM_StreamedEvents)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Image)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Image_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeAllOffline)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    qputenv("PARVEL_TEST", "1");
    QCoreApplication app(argc, argv);
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    BenchUpstream upstream(16ll * 1024 * 1024);
    upstream.setObjectName(QStringLiteral("upstream"));
    upstream.start();
    while (upstream.port == 0)
        QThread::msleep(1);
    g_links = &upstream;
    int status = 0;
    {
        Links host;
        g_host = &host;
        if (!host.ready) {
            std::fprintf(stderr, "the relay or the USB link did not come up\n");
            status = 1;
        } else {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        g_host = nullptr;
    }
    upstream.quit();
    upstream.wait();
    return status;
}
