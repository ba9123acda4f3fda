// The home host's two far links, each beside a direct fetch of the same
// upstream in the same run: 2,000 streamed events through the relay client
// (to a fake relay on 127.0.0.1) and through the USB bridge (a fake usbmuxd
// spliced to a scripted phone on 127.0.0.1), with the added delay per event
// from the upstream's write to the far end; a 16 MiB image in Base64 frames
// over each, as throughput; and the service probe with all eight rows
// offline, beside one port check.
//
// The far ends of both links (the relay service, usbmuxd and the phone) run
// on other machines or processes in use, so here each has a thread of its
// own: the host's thread carries only the host's work. The phone reads
// Base64 chunk frames of the request it follows without a JSON tree, and
// every other frame with Qt's JSON reader.

#include "BenchMedian.h"
#include "BenchUpstream.h"
#include "desktop/DesktopHostService.h"
#include "desktop/DesktopTrayService.h"
#include "desktop/host/DesktopLanProxyHandler.h"
#include "desktop/host/DesktopRequestProxy.h"
#include "desktop/usb/DesktopUsbBridge.h"
#include "desktop/usb/UsbmuxdClient.h"
#include "pro/desktop_host/DesktopLanServer.h"
#include "pro/desktop_host/DesktopRelayClient.h"
#include "services/channels/ChannelMessenger.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/storage/AppPaths.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/FakeRelay.h"
#include "support/FakeUsbmuxd.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

bool linksSpinUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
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

// The phone app in USB mode: takes the computer's tunnel and hands over lines.
struct LinksPhone {
    QTcpServer server;
    QPointer<QTcpSocket> tunnel;
    QByteArray buffer;
    std::function<void(const QByteArray &)> onLine;
    std::atomic<bool> *connected = nullptr;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                tunnel = socket;
                if (connected) connected->store(true);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer += socket->readAll();
                    qsizetype end;
                    qsizetype from = 0;
                    while ((end = buffer.indexOf('\n', from)) >= 0) {
                        const QByteArray line = buffer.mid(from, end - from);
                        from = end + 1;
                        if (onLine && !line.isEmpty()) onLine(line);
                    }
                    buffer.remove(0, from);
                });
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }
};

// One thread of the far side with its event loop: `make` builds its objects
// there, `unmake` ends them there.
class LinksThread : public QThread
{
public:
    std::function<bool()> make;
    std::function<void()> unmake;
    std::atomic<int> state{0}; // 1 up, -1 failed

    // Runs `work` on this thread.
    void post(std::function<void()> work) { QMetaObject::invokeMethod(m_context, std::move(work)); }

protected:
    void run() override
    {
        QObject context;
        m_context = &context;
        if (!make()) {
            state = -1;
            return;
        }
        state = 1;
        exec();
        unmake();
    }

private:
    QObject *m_context = nullptr;
};

// Standard Base64 with padding, as a phone's native decoder reads it; empty
// when `text` is not Base64. One table per place of a 4-character group, each
// value already shifted, an invalid character marked by a bit of its own.
QByteArray linksFromBase64(QByteArrayView text)
{
    static constexpr unsigned kInvalid = 1u << 24;
    static const std::array<std::array<unsigned, 256>, 4> tables = [] {
        std::array<std::array<unsigned, 256>, 4> out{};
        for (auto &table : out)
            table.fill(kInvalid);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (unsigned i = 0; i < 64; ++i) {
            const auto c = std::size_t(static_cast<unsigned char>(alphabet[i]));
            out[0][c] = i << 18;
            out[1][c] = i << 12;
            out[2][c] = i << 6;
            out[3][c] = i;
        }
        return out;
    }();
    if (text.size() % 4 != 0) return {};
    qsizetype padding = 0;
    if (!text.isEmpty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    QByteArray out(text.size() / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    auto *to = reinterpret_cast<unsigned char *>(out.data());
    const qsizetype whole = text.size() / 4 - (padding ? 1 : 0);
    unsigned invalid = 0;
    for (qsizetype g = 0; g < whole; ++g, in += 4, to += 3) {
        const unsigned value = tables[0][in[0]] | tables[1][in[1]] | tables[2][in[2]] | tables[3][in[3]];
        invalid |= value;
        to[0] = static_cast<unsigned char>(value >> 16);
        to[1] = static_cast<unsigned char>(value >> 8);
        to[2] = static_cast<unsigned char>(value);
    }
    if (padding) {
        const unsigned value = tables[0][in[0]] | tables[1][in[1]] | (padding == 1 ? tables[2][in[2]] : 0);
        invalid |= value;
        to[0] = static_cast<unsigned char>(value >> 16);
        if (padding == 1) to[1] = static_cast<unsigned char>(value >> 8);
    }
    if (invalid & kInvalid) return {};
    return out;
}

// What a phone reads of one request: its frames feed `onBody` on the phone's
// thread, and `ended` tells the host's thread when the last one came.
struct LinksReader {
    std::atomic<bool> ended{false};
    QString wantedId;
    std::function<void(const QByteArray &)> onBody;

    void onFrameText(const QByteArray &text)
    {
        // A binary chunk of the request followed, in the form the host writes
        // it, is read without a JSON tree: a phone's native reader takes such a
        // frame at memory speed, and Qt's reader here (several times slower)
        // would measure this stand-in rather than the host.
        if (onBody && !wantedId.isEmpty()) {
            const QByteArray prefix = R"({"type":"response-chunk","id":")" + wantedId.toUtf8() + R"(","data":")";
            static const QByteArray suffix = R"(","encoding":"base64"})";
            if (text.startsWith(prefix) && text.endsWith(suffix)) {
                const QByteArrayView data(text.constData() + prefix.size(),
                                          text.size() - prefix.size() - suffix.size());
                if (!data.contains('"') && !data.contains('\\')) {
                    onBody(linksFromBase64(data));
                    return;
                }
            }
        }
        const QJsonObject frame = QJsonDocument::fromJson(text).object();
        if (!onBody || frame.value(QLatin1String("id")).toString() != wantedId) return;
        const QString type = frame.value(QLatin1String("type")).toString();
        if (type == QLatin1String("response-chunk")) {
            const QString data = frame.value(QLatin1String("data")).toString();
            if (frame.value(QLatin1String("encoding")).toString() == QLatin1String("base64"))
                onBody(QByteArray::fromBase64(data.toLatin1()));
            else
                onBody(data.toUtf8());
        } else if (type == QLatin1String("response-end") || type == QLatin1String("response-error")) {
            onBody = nullptr;
            ended.store(true, std::memory_order_release);
        }
    }
};

// The relay service (with the phone behind it), usbmuxd and the phone on the
// cable, each on its own thread, as each runs on its own machine or process.
// One request is followed at a time.
class LinksFarEnds
{
public:
    bool start()
    {
        m_relayThread.make = [this] {
            m_relay = std::make_unique<FakeRelay>();
            m_relay->hostTextHook = [this](const QString &text) { m_relayReader.onFrameText(text.toUtf8()); };
            if (!m_relay->listen()) return false;
            relayUrl = m_relay->wsUrl();
            return true;
        };
        m_relayThread.unmake = [this] { m_relay.reset(); };
        m_phoneThread.make = [this] {
            m_phone = std::make_unique<LinksPhone>();
            m_phone->connected = &tunnelOpen;
            m_phone->onLine = [this](const QByteArray &line) { m_usbReader.onFrameText(line); };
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
        m_phoneThread.setObjectName(QStringLiteral("phone"));
        m_usbmuxdThread.setObjectName(QStringLiteral("usbmuxd"));
        for (LinksThread *thread : {&m_relayThread, &m_phoneThread, &m_usbmuxdThread}) {
            thread->start();
            while (thread->state == 0)
                QThread::msleep(1);
            if (thread->state < 0) return false;
        }
        return true;
    }

    ~LinksFarEnds()
    {
        for (LinksThread *thread : {&m_usbmuxdThread, &m_phoneThread, &m_relayThread}) {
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
        return linksSpinUntil([&reader] { return reader.ended.load(std::memory_order_acquire); });
    }

    QString relayUrl;
    QString usbmuxdPath;
    std::atomic<bool> tunnelOpen{false};

private:
    LinksThread m_relayThread, m_phoneThread, m_usbmuxdThread;
    std::unique_ptr<FakeRelay> m_relay;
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
    return linksSpinUntil([&done] { return done; }, 30000);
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
            std::make_shared<DesktopLanProxyHandler>(*proxy, DesktopRelayBackends::defaults, QStringLiteral("relay")));
        linksAwait(relayClient->connect(QStringLiteral("abcdef0123456789"), QStringLiteral("bench-token")));
        if (!linksSpinUntil([this] { return relayClient->isConnected(); }, 10000)) return;

        UsbmuxdClient::setSocketPathForTesting(far.usbmuxdPath);
        usb = std::make_unique<DesktopUsbBridge>(proxy.get());
        usb->setDelaysForTesting(100, 100);
        linksAwait(usb->start());
        if (!linksSpinUntil([this] { return usb->hasConnectedPeer() && far.tunnelOpen; }, 10000)) return;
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
        const bool ended = linksSpinUntil([reply] { return reply->isFinished(); });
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

// The image over the direct path, the relay and the USB tunnel in turns, 15
// rounds: each link's throughput as a ratio of medians against the direct
// fetch of the same rounds.
void BM_Image_RatioOfMedians(benchmark::State &state)
{
    QList<qint64> times[3];
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            for (int p = 0; p < 3; ++p) {
                qint64 bytes = 0;
                QElapsedTimer clock;
                clock.start();
                if (!fetch(Path(p), "/png", [&bytes](const QByteArray &piece) { bytes += piece.size(); }) ||
                    bytes != g_links->pngBytes) {
                    state.SkipWithError("the image did not arrive whole");
                    return;
                }
                times[p].append(clock.nsecsElapsed());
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
    linksSpinUntil([&service] { return !service->isProbing(); }, 10000);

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
