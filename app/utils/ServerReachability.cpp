/*
 * Sorts server addresses by the kind of network they belong to, and tests with a bare TCP connect
 * whether one accepts connections. Classification works on the text alone, without a DNS lookup. A
 * probe first consults two caches keyed by host and port; otherwise it connects, maps a failure to
 * a result and stores the outcome, which evicts the opposite entry. Caches, clock and the
 * private-host flag live in one static object without a lock, so callers must stay on one thread.
 */
#include "utils/ServerReachability.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>

#include <QDeadlineTimer>

#include <qcoro/qcorosignal.h>

#include <array>

using namespace Qt::StringLiterals;

namespace
{

// The time is in nowMs() milliseconds, and the entry counts only while it lies after the current
// time.
struct FailedEntry {
    ProbeResult result;
    qint64 until;
};

struct Caches {
    QHash<QString, qint64> okUntil;
    QHash<QString, FailedEntry> failed;
    ServerReachability::Clock clock;
    bool privateHostAnswered = false;
};

Caches &caches()
{
    static Caches c;
    return c;
}

qint64 nowMs()
{
    const auto &clock = caches().clock;
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

// Accepts only four decimal parts of 0 to 255; anything else yields none, so "10.1" goes on to be
// judged as a name.
std::optional<std::array<int, 4>> parseIpv4(const QString &host)
{
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const QString &p = parts[i];
        if (p.isEmpty() || p.size() > 3) {
            return std::nullopt;
        }
        bool ok = false;
        const int v = p.toInt(&ok, 10);
        if (!ok || v < 0 || v > 255) {
            return std::nullopt;
        }
        out[i] = v;
    }
    return out;
}

// None means "not an IPv4 literal", which differs from public_: the caller then tries its other
// rules.
std::optional<HostScope> classifyIpv4(const QString &host)
{
    const auto ip = parseIpv4(host);
    if (!ip) {
        return std::nullopt;
    }
    const auto [a, b, c, d] = *ip;
    if (a == 127) return HostScope::loopback;
    if (a == 0 && b == 0 && c == 0 && d == 0) return HostScope::loopback;
    if (a == 10) return HostScope::localNetwork;
    if (a == 172 && b >= 16 && b <= 31) return HostScope::localNetwork;
    if (a == 192 && b == 168) return HostScope::localNetwork;
    if (a == 169 && b == 254) return HostScope::localNetwork;
    if (a == 100 && b >= 64 && b <= 127) return HostScope::vpnRange;
    return HostScope::public_;
}

// The mesh VPN's DNS suffix (a setting of the build).
const QString &meshVpnSuffix()
{
    static const QString suffix = u".ts.net"_s;
    return suffix;
}

} // namespace

std::optional<QString> hostOf(const QString &url)
{
    QString text = url.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (!text.contains(u"://"_s)) {
        // Without a scheme, the parser could take the "nas" of "nas:8080" for one.
        text.prepend(u"http://"_s);
    }
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    QString host = parsed.host().trimmed().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return host;
}

int portFor(const QUrl &uri)
{
    if (uri.port() != -1) {
        return uri.port();
    }
    return uri.scheme().toLower() == u"https"_s ? 443 : 80;
}

HostScope classifyHost(const QString &url)
{
    const auto host = hostOf(url);
    if (!host || host->isEmpty()) {
        return HostScope::public_;
    }
    return classifyHostName(*host);
}

HostScope classifyHostName(const QString &input)
{
    QString host = input.trimmed().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']') && host.size() >= 2) {
        host = host.mid(1, host.size() - 2);
    }
    // A fully qualified name may end in a dot; left in place, "nas.local." would miss every suffix
    // test below.
    if (host.endsWith(u'.')) {
        host.chop(1);
    }
    if (host.isEmpty()) {
        return HostScope::public_;
    }
    if (host == u"localhost"_s || host.endsWith(u".localhost"_s)) {
        return HostScope::loopback;
    }
    if (const auto scope = classifyIpv4(host)) {
        return *scope;
    }
    // The input carries no port, so a colon here marks an IPv6 literal.
    if (host.contains(u':')) {
        return ServerReachability::_classifyIpv6(host);
    }
    if (host.endsWith(meshVpnSuffix())) {
        return HostScope::vpnRange;
    }
    for (const char *suffix : {".local", ".lan", ".home", ".home.arpa", ".internal"}) {
        if (host.endsWith(QLatin1String(suffix))) {
            return HostScope::localNetwork;
        }
    }
    if (host.contains(u'.')) {
        return HostScope::public_;
    }
    // A name without dots, such as "nas", is taken for a machine on the local network.
    return HostScope::localNetwork;
}

HostScope ServerReachability::_classifyIpv6(const QString &input)
{
    QString host = input;
    // Drops the interface part of a scoped address: "fe80::1%eth0" becomes "fe80::1".
    const qsizetype zone = host.indexOf(u'%');
    if (zone >= 0) {
        host.truncate(zone);
    }
    if (host == u"::1"_s || host == u"::"_s) {
        return HostScope::loopback;
    }
    if (host.startsWith(u"::ffff:"_s)) {
        if (const auto scope = classifyIpv4(host.mid(7))) {
            return *scope;
        }
    }
    // Must precede the mask test below, since fd7a lies inside fc00 to fdff and would come out as
    // localNetwork.
    if (host.startsWith(u"fd7a:115c:a1e0:"_s)) {
        return HostScope::vpnRange;
    }
    QString first = host.section(u':', 0, 0);
    if (first.isEmpty()) {
        first = u"0"_s;
    }
    bool ok = false;
    const uint g = first.toUInt(&ok, 16);
    // The first mask accepts fc00 to fdff (unique local), the second fe80 to febf (link-local):
    // fd12 masked with fe00 gives fc00.
    if (ok && first.size() <= 4 && ((g & 0xfe00) == 0xfc00 || (g & 0xffc0) == 0xfe80)) {
        return HostScope::localNetwork;
    }
    return HostScope::public_;
}

ProbeResult probeResultForError(const ProbeFailure &failure)
{
    if (failure.waitTimedOut) {
        return ProbeResult::timeout;
    }
    const QString text = failure.text.toLower();
    if (failure.osErrorCode &&
        (*failure.osErrorCode == 61 || *failure.osErrorCode == 111 || *failure.osErrorCode == 10061)) {
        return ProbeResult::refused;
    }
    // The probe passes no error code, so its results rest on these text tests; wording that
    // matches none of them ends as unreachable.
    if (text.contains(u"refused"_s)) {
        return ProbeResult::refused;
    }
    if (failure.osErrorCode &&
        (*failure.osErrorCode == 60 || *failure.osErrorCode == 110 || *failure.osErrorCode == 10060)) {
        return ProbeResult::timeout;
    }
    if (text.contains(u"timed out"_s) || text.contains(u"timeout"_s)) {
        return ProbeResult::timeout;
    }
    return ProbeResult::unreachable;
}

QString ServerReachability::_key(const QUrl &uri)
{
    return uri.host().toLower() + u':' + QString::number(portFor(uri));
}

// The URL is taken by value because the coroutine can outlive the caller's argument while it is
// suspended.
QCoro::Task<ProbeResult> ServerReachability::probe(QUrl uri, int timeoutMs)
{
    const QString key = _key(uri);
    const qint64 now = nowMs();
    Caches &c = caches();
    if (const auto it = c.okUntil.constFind(key); it != c.okUntil.cend() && *it > now) {
        co_return ProbeResult::ok;
    }
    if (const auto it = c.failed.constFind(key); it != c.failed.cend() && it->until > now) {
        co_return it->result;
    }
    QString host = uri.host();
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    if (host.isEmpty()) {
        co_return ProbeResult::unreachable;
    }

    ProbeResult result = ProbeResult::ok;
    {
        QTcpSocket socket;
        socket.connectToHost(host, quint16(portFor(uri)));
        // One wait covers the connect time-out and our slack; it ends at the
        // first final state (connected, or back to unconnected on an error).
        QDeadlineTimer deadline(timeoutMs + kWaitSlackMs, Qt::PreciseTimer);
        // Name lookup and connecting also emit stateChanged, so one signal is not yet an outcome
        // and the state is tested again after each.
        while (socket.state() != QAbstractSocket::ConnectedState &&
               socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
            // The floor of 1 ms covers a deadline that runs out between the loop test and this
            // call.
            co_await qCoro(&socket, &QAbstractSocket::stateChanged,
                           std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        }
        if (socket.state() == QAbstractSocket::ConnectedState) {
            // Being connected is the whole answer; no data is sent.
            socket.abort();
        } else if (socket.state() != QAbstractSocket::UnconnectedState) {
            socket.abort();
            // Still looking up or connecting when the deadline passed, so the socket has no error
            // of its own to report.
            result = probeResultForError(ProbeFailure{true, std::nullopt, QString()});
        } else {
            result = probeResultForError(ProbeFailure{false, std::nullopt, socket.errorString()});
        }
    }

    // The clock is read again because the wait can last 4.5 s by default; counted from the start,
    // a 3 s failure entry could be stored already expired.
    const qint64 after = nowMs();
    if (result == ProbeResult::ok) {
        c.okUntil.insert(key, after + kOkTtlMs);
        c.failed.remove(key);
        if (classifyHostName(host) != HostScope::public_) {
            // Loopback counts as well, and later failures do not reset the flag.
            c.privateHostAnswered = true;
        }
    } else {
        c.okUntil.remove(key);
        c.failed.insert(key, FailedEntry{result, after + kFailureTtlMs});
    }
    co_return result;
}

// Keeps the clock and the private-host flag; only cached results go.
void ServerReachability::clearCache()
{
    caches().okUntil.clear();
    caches().failed.clear();
}

bool ServerReachability::privateHostAnswered()
{
    return caches().privateHostAnswered;
}

void ServerReachability::setClock(Clock clock)
{
    caches().clock = std::move(clock);
}

void ServerReachability::resetClock()
{
    // An empty function makes nowMs() fall back to the system time.
    caches().clock = nullptr;
}
