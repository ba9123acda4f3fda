/*
 * Looks for model servers on this machine and its private IPv4 network by connecting to a few
 * ports and asking a few HTTP paths. A scan probes loopback first, then the machine's own address,
 * then sweeps neighbouring addresses with several coroutines that take hosts from one shared
 * queue. Hits gather in a shared scan object, from which sorted snapshots go to the callback as
 * stages end or host names arrive. The scan object lives as long as a coroutine holds it, and
 * quitting the application relies on this to tell when scans have ended.
 */
#include "services/discovery/LmStudioDiscoveryService.h"

#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "utils/JsonInput.h"
#include "utils/SocketConnect.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QPromise>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace
{

constexpr int kDiscoveryReverseLookupTimeoutMs = 2000;
constexpr int kDiscoveryThisMachineHttpTimeoutMs = 4000;
constexpr int kDiscoveryOtherHostHttpTimeoutMs = 2000;

// Lists one entry per IPv4 address of the interfaces that are up, so an interface with two
// addresses appears twice.
QList<LanInterfaceAddress> systemLanInterfaces()
{
    QList<LanInterfaceAddress> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            out.append({.name = iface.name(), .ip = entry.ip().toString(), .prefixLength = entry.prefixLength()});
        }
    }
    return out;
}

// Turns the callback of the host lookup into something a coroutine can await, with a time limit.
// Lookup and timer both call finish, and the first to arrive decides the result.
QCoro::Task<std::optional<QString>> systemReverseLookup(QString ip)
{
    struct Pending {
        QPromise<std::optional<QString>> promise;
        bool done = false;
        int lookupId = -1;
    };
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<std::optional<QString>> future = pending->promise.future();
    auto finish = [pending](std::optional<QString> name) {
        // A promise must be finished once only. The timer still fires after a quick lookup, and
        // this check makes that late call do nothing.
        if (pending->done) return;
        pending->done = true;
        pending->promise.addResult(std::move(name));
        pending->promise.finish();
    };
    pending->lookupId = QHostInfo::lookupHost(ip, [finish](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError) {
            finish(std::nullopt);
            return;
        }
        finish(info.hostName());
    });
    QTimer::singleShot(kDiscoveryReverseLookupTimeoutMs, [pending, finish] {
        // An aborted lookup does not call back, so the finish call after it is what resumes the
        // waiting coroutine.
        if (!pending->done) QHostInfo::abortHostLookup(pending->lookupId);
        finish(std::nullopt);
    });
    co_await future;
    co_return future.resultCount() > 0 ? future.result() : std::nullopt;
}

// Gives the address in host byte order, so masks apply directly, or 0 for text that is not IPv4.
quint32 discoveryIpv4Value(const QString &ip)
{
    bool ok = false;
    const quint32 value = QHostAddress(ip).toIPv4Address(&ok);
    return ok ? value : 0;
}

// What a probe of one path found: whether the server wants a key.
struct DiscoveryProbeAnswer {
    bool needsKey = false;
};

// State shared by the coroutines of one scan. They run on one event loop and switch only where
// they await, so the fields need no lock. Hits are keyed by URL, which stores a host and port once
// however often it is found.
struct DiscoveryScan {
    LmStudioDiscoveryService::Environment env;
    LmStudioDiscoveryService::OnFound onFound;
    std::map<QString, DiscoveredLmStudioServer> hits;
    QHash<QString, bool> lookupStarted;
    QHash<QString, QString> names; // host -> name found for it
    std::vector<QCoro::Task<>> lookups;
    std::unique_ptr<ServerHttpClient> http = std::make_unique<ServerHttpClient>();
    QStringList sweepHosts;
    qsizetype nextSweepIndex = 0;
    QDeadlineTimer sweepDeadline;
    // Set when the app quits: no new host or port is probed.
    bool stopped = false;

    QList<DiscoveredLmStudioServer> snapshot() const
    {
        QList<DiscoveredLmStudioServer> out;
        for (const auto &entry : hits)
            out.append(entry.second);
        LmStudioDiscoveryService::_sortHits(out);
        return out;
    }
    void emitHits() const
    {
        if (onFound) onFound(snapshot());
    }
};

// A refusal for missing credentials counts as a find, since a server is there. A 200 answer must
// be a JSON object with "models" or "data", which keeps ordinary web servers on the same ports
// out.
QCoro::Task<std::optional<DiscoveryProbeAnswer>> discoveryProbeHttp(DiscoveryScan &scan, QString host, QString path,
                                                                    int port, int timeoutMs)
{
    const QUrl url(QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path));
    const HttpResponse response = co_await scan.http->fetch("GET", url, {}, {}, timeoutMs);
    if (response.status == 401 || response.status == 403) co_return DiscoveryProbeAnswer{.needsKey = true};
    if (response.status != 200) co_return std::nullopt;
    const auto json = JsonInput::parse(response.text().toStdString(), false);
    if (!json.is_object() || (!json.contains("models") && !json.contains("data"))) co_return std::nullopt;
    co_return DiscoveryProbeAnswer{.needsKey = false};
}

// Tries the paths from the most telling to the least and stops at the first match. The Unsloth
// health check has to come first: such a server on port 8888 that also answers /v1/models would
// otherwise be reported as LM Studio.
QCoro::Task<std::optional<DiscoveredServerKind>> discoveryProbeKind(DiscoveryScan &scan, QString host, int port,
                                                                    int timeoutMs, bool &needsKey)
{
    const QUrl healthUrl(QStringLiteral("http://%1:%2/api/health").arg(host).arg(port));
    const HttpResponse health = co_await scan.http->fetch("GET", healthUrl, {}, {}, timeoutMs);
    if (health.status == 200 && LmStudioDiscoveryService::isUnslothHealthBody(health.body)) {
        const auto models = co_await discoveryProbeHttp(scan, host, QStringLiteral("/v1/models"), port, timeoutMs);
        // If the model list gives no usable answer, the server is still reported, without the key
        // notice.
        needsKey = models && models->needsKey;
        co_return DiscoveredServerKind::unsloth;
    }
    if (const auto native =
            co_await discoveryProbeHttp(scan, host, QStringLiteral("/api/v1/models"), port, timeoutMs)) {
        needsKey = native->needsKey;
        co_return DiscoveredServerKind::lmStudio;
    }
    if (const auto openAi = co_await discoveryProbeHttp(scan, host, QStringLiteral("/v1/models"), port, timeoutMs)) {
        needsKey = openAi->needsKey;
        // Several servers offer /v1/models, so the port decides here: 11434 means Ollama, another
        // port LM Studio.
        co_return port == 11434 ? DiscoveredServerKind::ollama : DiscoveredServerKind::lmStudio;
    }
    if (const auto tags = co_await discoveryProbeHttp(scan, host, QStringLiteral("/api/tags"), port, timeoutMs)) {
        needsKey = tags->needsKey;
        co_return DiscoveredServerKind::ollama;
    }
    co_return std::nullopt;
}

// Connects over plain TCP before any HTTP. Without that step a silent address could use up the
// HTTP limit on four requests in turn, 8 seconds per port for another host.
QCoro::Task<std::optional<DiscoveredLmStudioServer>> discoveryProbeHostPort(DiscoveryScan &scan, QString host, int port,
                                                                            int connectTimeoutMs, bool thisMachine)
{
    {
        QTcpSocket socket;
        const bool connected = co_await SocketConnect::connectWithin(socket, QHostAddress(host), quint16(port),
                                                                     std::chrono::milliseconds(connectTimeoutMs));
        // The connection only tested the port; it is dropped at once, and the HTTP client opens
        // its own.
        socket.abort();
        if (!connected) co_return std::nullopt;
    }
    const int httpTimeoutMs = thisMachine ? kDiscoveryThisMachineHttpTimeoutMs : kDiscoveryOtherHostHttpTimeoutMs;
    bool needsKey = false;
    const auto kind = co_await discoveryProbeKind(scan, host, port, httpTimeoutMs, needsKey);
    if (!kind) co_return std::nullopt;
    co_return DiscoveredLmStudioServer{
        .host = host, .port = port, .kind = *kind, .needsKey = needsKey, .thisMachine = thisMachine, .hostname = {}};
}

// Spreads a resolved name over the hits of that host, which may be several ports, and reports
// again only when a hit changed.
void discoveryApplyHostname(DiscoveryScan &scan, const QString &ip, const std::optional<QString> &name)
{
    if (!name || name->isEmpty()) return;
    // Hits of this host found after the name arrived take it too.
    scan.names.insert(ip, *name);
    bool changed = false;
    for (auto &entry : scan.hits) {
        if (entry.second.host == ip && entry.second.hostname != name) {
            entry.second.hostname = name;
            changed = true;
        }
    }
    if (changed) scan.emitHits();
}

// This machine's own name is tried first because it needs no network. The scan and the address are
// taken by value so that they stay valid while the coroutine is suspended.
QCoro::Task<> discoveryResolveHostname(std::shared_ptr<DiscoveryScan> scan, QString ip, bool thisMachine)
{
    std::optional<QString> name;
    if (thisMachine && scan->env.localHostName)
        name = LmStudioDiscoveryService::sanitizePtrName(ip, scan->env.localHostName().trimmed());
    if (!name && scan->env.reverseLookup) {
        const std::optional<QString> resolved = co_await scan->env.reverseLookup(ip);
        // A failed lookup passes the address itself as the name, which sanitizePtrName rejects, so
        // no name is applied.
        name = LmStudioDiscoveryService::sanitizePtrName(ip, resolved.value_or(ip));
    }
    discoveryApplyHostname(*scan, ip, name);
}

QCoro::Task<> discoveryProbeHost(std::shared_ptr<DiscoveryScan> scan, QString host, bool thisMachine,
                                 int connectTimeoutMs)
{
    for (const int port : scan->env.ports) {
        // Checked between ports, so a stop lets the running probe end normally.
        if (scan->stopped) break;
        auto hit = co_await discoveryProbeHostPort(*scan, host, port, connectTimeoutMs, thisMachine);
        if (!hit) continue;
        // The lookup begun by an earlier port may already have ended; this hit would otherwise
        // stay without the name.
        if (const auto known = scan->names.constFind(host); known != scan->names.constEnd()) hit->hostname = *known;
        // Stored before the lookup starts, so a name that arrives at once already finds the hit.
        scan->hits[hit->url()] = *hit;
        if (!scan->lookupStarted.contains(host)) {
            // One lookup serves the host, however many of its ports answer.
            scan->lookupStarted.insert(host, true);
            // The task starts running here; keeping it in the list lets scanPlan await its end.
            scan->lookups.push_back(discoveryResolveHostname(scan, host, thisMachine));
        }
    }
}

// Several of these share the queue. No await lies between the bounds check and the increment, so
// two workers cannot take the same host. The deadline is checked between hosts, so a probe already
// begun may run past it.
QCoro::Task<> discoverySweepWorker(std::shared_ptr<DiscoveryScan> scan)
{
    while (!scan->stopped && scan->nextSweepIndex < scan->sweepHosts.size() && !scan->sweepDeadline.hasExpired()) {
        const QString host = scan->sweepHosts.at(scan->nextSweepIndex++);
        co_await discoveryProbeHost(scan, host, false, LmStudioDiscoveryService::kSweepConnectTimeoutMs);
    }
}

// The scans that have not ended yet.
std::vector<std::weak_ptr<DiscoveryScan>> &discoveryRunningScans()
{
    // Weak pointers keep the list from holding finished scans alive; stopScans reads an expired
    // entry as a scan that has ended.
    static std::vector<std::weak_ptr<DiscoveryScan>> scans;
    return scans;
}

} // namespace

LmStudioDiscoveryService::LmStudioDiscoveryService() : m_environment(defaultEnvironment())
{
    // A scan still probing when the app quits would be cut off mid-await; it
    // is stopped and allowed to finish its last probes instead.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { stopScans(kQuitDrainMs); });
}

// Asks the running scans to stop, then handles events until they are gone or the time is up. The
// coroutines advance only through the event loop, so a plain sleep here would keep them from
// ending. Returns false when a scan is still running at the deadline.
bool LmStudioDiscoveryService::stopScans(int waitMs)
{
    auto &scans = discoveryRunningScans();
    for (const auto &weak : scans)
        if (const auto scan = weak.lock()) scan->stopped = true;
    const auto running = [&scans] {
        scans.erase(std::remove_if(scans.begin(), scans.end(), [](const auto &weak) { return weak.expired(); }),
                    scans.end());
        return !scans.empty();
    };
    QDeadlineTimer deadline(waitMs);
    QTimer tick;
    // Wakes the loop every 20 ms; without it, processEvents could wait for an event past the
    // deadline.
    tick.start(20);
    while (running() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !running();
}

LmStudioDiscoveryService &LmStudioDiscoveryService::instance()
{
    static LmStudioDiscoveryService service;
    return service;
}

LmStudioDiscoveryService::Environment LmStudioDiscoveryService::defaultEnvironment()
{
    QList<int> ports;
    for (const int port : {1234, 11434, 8888, 8080, 8000, 8741}) {
        if (port >= 1 && port <= 65535) ports.append(port);
    }
    // Hosts are probed in ascending port order, from 1234 to 11434.
    std::sort(ports.begin(), ports.end());
    // A test run (PARVEL_TEST) never sweeps the machine's network: without the
    // machine's interfaces a scan probes 127.0.0.1 only. Tests of the sweep give
    // interfaces of their own through setEnvironment.
    const bool testRun = qEnvironmentVariableIsSet("PARVEL_TEST");
    return {.interfaces = testRun
                              ? std::function<QList<LanInterfaceAddress>()>([] { return QList<LanInterfaceAddress>(); })
                              : std::function<QList<LanInterfaceAddress>()>(systemLanInterfaces),
            .localHostName = [] { return QHostInfo::localHostName(); },
            .reverseLookup = systemReverseLookup,
            .ports = ports};
}

void LmStudioDiscoveryService::setEnvironment(Environment environment)
{
    m_environment = std::move(environment);
}

QCoro::Task<QList<DiscoveredLmStudioServer>> LmStudioDiscoveryService::scanLocalNetwork(OnFound onFound)
{
    // A set scanner replaces the whole network scan, and its result is reported once.
    if (m_scanner) {
        QList<DiscoveredLmStudioServer> found = co_await m_scanner();
        if (onFound) onFound(found);
        co_return found;
    }
    QList<LanInterfaceAddress> interfaces;
    if (m_environment.interfaces) interfaces = m_environment.interfaces();
    auto hits = co_await scanPlan(planScan(interfaces), std::move(onFound));
    co_return hits;
}

// Runs the stages in order of closeness, so servers on this machine show up before the slower
// sweep begins. The scan works on a copy of the environment, so a later setEnvironment does not
// affect it.
QCoro::Task<QList<DiscoveredLmStudioServer>> LmStudioDiscoveryService::scanPlan(LanScanPlan plan, OnFound onFound)
{
    auto scan = std::make_shared<DiscoveryScan>();
    scan->env = m_environment;
    scan->onFound = std::move(onFound);
    discoveryRunningScans().push_back(scan);

    co_await discoveryProbeHost(scan, QStringLiteral("127.0.0.1"), true, kThisMachineConnectTimeoutMs);
    scan->emitHits();
    if (plan.ownAddress) {
        co_await discoveryProbeHost(scan, *plan.ownAddress, true, kThisMachineConnectTimeoutMs);
        scan->emitHits();
    }
    if (!plan.sweepHosts.isEmpty()) {
        scan->sweepHosts = plan.sweepHosts;
        // The time limit starts here, so the probes of this machine do not use it up.
        scan->sweepDeadline = QDeadlineTimer(scan->env.sweepDeadlineMs);
        std::vector<QCoro::Task<>> workers;
        // At least one worker runs, even if the environment asks for none.
        const int count = std::max(1, scan->env.sweepWorkers);
        workers.reserve(size_t(count));
        // Workers begin as they are created and run interleaved; the loop after this one only
        // waits for them.
        for (int i = 0; i < count; ++i)
            workers.push_back(discoverySweepWorker(scan));
        for (auto &worker : workers)
            co_await worker;
        scan->emitHits();
    }
    // Every probe has ended, so no new lookup starts while these are awaited.
    for (auto &lookup : scan->lookups)
        co_await lookup;
    // The finished lookups hold the scan; dropping them breaks that cycle.
    scan->lookups.clear();
    const auto result = scan->snapshot();
    // Releases the callback and what it captured, even if something still holds the scan.
    scan->onFound = {};
    co_return result;
}

// Accepts the bracketed IPv6 form too, as it appears in URLs.
bool LmStudioDiscoveryService::isLoopbackHost(const QString &host)
{
    const QString h = host.trimmed().toLower();
    return h == u"127.0.0.1" || h == u"localhost" || h == u"::1" || h == u"[::1]";
}

// Lower is better. The exact names are tested before the general prefixes, or "en0" would score 1
// and "wlan0" 2. "enp3s0" gives 1, "eth0" 2, an unlisted name such as "wlp2s0" 5, and tunnels such
// as "tun0" 9.
int LmStudioDiscoveryService::interfaceScanScore(const QString &interfaceName)
{
    const QString n = interfaceName.toLower();
    if (n == u"en0" || n == u"wlan0" || n == u"wlan1" || n.startsWith(u"wifi")) return 0;
    if (n.startsWith(u"en")) return 1;
    if (n.startsWith(u"eth") || n.startsWith(u"wlan")) return 2;
    for (const char *prefix : {"utun", "tun", "wg", "ipsec", "ppp", "awdl", "llw"}) {
        if (n.startsWith(QLatin1String(prefix))) return 9;
    }
    if (n.contains(u"vpn")) return 9;
    return 5;
}

// Matches by prefix, so "docker0" and "veth12ab" count. The dash in "br-" leaves an ordinary
// bridge such as "br0" usable.
bool LmStudioDiscoveryService::isVirtualBridgeInterface(const QString &interfaceName)
{
    const QString n = interfaceName.toLower();
    for (const char *prefix :
         {"docker", "br-", "virbr", "veth", "lxcbr", "lxdbr", "podman", "cni", "flannel", "vboxnet", "vmnet"}) {
        if (n.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

// Reduces a lookup result to a name worth showing. "printer.local." loses the closing dot of a
// full DNS name, while the address itself, another dotted address or a reverse-zone name gives
// nothing.
std::optional<QString> LmStudioDiscoveryService::sanitizePtrName(const QString &ip, const QString &name)
{
    QString s = name.trimmed();
    if (s.endsWith(u'.')) s.chop(1);
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (s.isEmpty() || s.compare(ip, Qt::CaseInsensitive) == 0 ||
        s.endsWith(QStringLiteral(".in-addr.arpa"), Qt::CaseInsensitive) ||
        s.endsWith(QStringLiteral(".ip6.arpa"), Qt::CaseInsensitive) || dottedQuad.match(s).hasMatch())
        return std::nullopt;
    return s;
}

bool LmStudioDiscoveryService::isUnslothHealthBody(const QByteArray &body)
{
    const auto json = JsonInput::parse(body.toStdString(), false);
    if (!json.is_object() || !json.contains("service")) return false;
    const auto &service = json["service"];
    // A service field that is not a string is searched in its JSON form, so a nested object that
    // mentions the name also matches.
    const std::string text = service.is_string() ? service.get<std::string>() : service.dump();
    return QString::fromStdString(text).toLower().contains(u"unsloth");
}

bool LmStudioDiscoveryService::_isPrivateIpv4(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4) return false;
    bool ok1 = false;
    bool ok2 = false;
    const int a = parts[0].toInt(&ok1);
    const int b = parts[1].toInt(&ok2);
    if (!ok1 || !ok2) return false;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

// Picks the private address on the interface with the lowest score, leaving out container and
// virtual machine bridges. On a tie the earlier entry stays.
std::optional<QString> LmStudioDiscoveryService::_findPrivateIpv4(const QList<LanInterfaceAddress> &interfaces)
{
    const LanInterfaceAddress *best = nullptr;
    int bestScore = 0;
    for (const LanInterfaceAddress &entry : interfaces) {
        if (!_isPrivateIpv4(entry.ip) || isVirtualBridgeInterface(entry.name)) continue;
        const int score = interfaceScanScore(entry.name);
        if (!best || score < bestScore) {
            best = &entry;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return best->ip;
}

LanScanPlan LmStudioDiscoveryService::planScan(const QList<LanInterfaceAddress> &interfaces)
{
    LanScanPlan plan;
    plan.ownAddress = _findPrivateIpv4(interfaces);
    if (!plan.ownAddress) return plan;
    const QStringList parts = plan.ownAddress->split(u'.');
    if (parts.size() != 4) return plan;
    int prefixLength = 24;
    for (const LanInterfaceAddress &entry : interfaces) {
        // Shorter prefixes are ignored here: a /16 network is swept as the /24 around the own
        // address, at most 253 hosts.
        if (entry.ip == *plan.ownAddress && entry.prefixLength > 24 && entry.prefixLength <= 32)
            prefixLength = entry.prefixLength;
    }
    // The sweep never leaves the own /24, and narrower subnets narrow it further.
    const quint32 mask = prefixLength >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefixLength)) - 1u);
    const quint32 own = discoveryIpv4Value(*plan.ownAddress);
    const quint32 network = own & mask;
    const quint32 broadcast = network | ~mask;
    const QString prefix = parts.mid(0, 3).join(u'.');
    for (int n = 1; n <= 254; ++n) {
        const QString host = prefix + u'.' + QString::number(n);
        const quint32 value = discoveryIpv4Value(host);
        if (host == *plan.ownAddress || (value & mask) != network) continue;
        // A /31 network has no separate network and broadcast addresses, so both its addresses are
        // hosts: from .4 the plan holds .5.
        if (prefixLength < 31 && (value == network || value == broadcast)) continue;
        plan.sweepHosts.append(host);
    }
    return plan;
}

void LmStudioDiscoveryService::_sortHits(QList<DiscoveredLmStudioServer> &hits)
{
    std::stable_sort(hits.begin(), hits.end(),
                     [](const DiscoveredLmStudioServer &a, const DiscoveredLmStudioServer &b) {
                         if (a.thisMachine != b.thisMachine) return a.thisMachine;
                         const bool la = isLoopbackHost(a.host);
                         const bool lb = isLoopbackHost(b.host);
                         if (la != lb) return la;
                         if (a.host != b.host) return a.host < b.host;
                         return a.port < b.port;
                     });
}
