#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Where a server lives.
enum class HostScope { loopback, localNetwork, vpnRange, public_ };

enum class ProbeResult { ok, refused, unreachable, timeout };

// What a preflight does before sending: send at once, or probe first.
enum class PreflightDecision { proceed, probe };

// The host of a URL text ("http://" assumed), trimmed, lower-cased, without "[ ]".
std::optional<QString> hostOf(const QString &url);
// Explicit port, else 443 for https and 80 for any other scheme.
int portFor(const QUrl &uri);
HostScope classifyHost(const QString &url);
HostScope classifyHostName(const QString &host);

// A failed connection attempt, as the probe saw it.
struct ProbeFailure {
    bool waitTimedOut = false;      // our own wait gave up
    std::optional<int> osErrorCode; // errno-style code when known
    QString text;                   // the error's text
};
ProbeResult probeResultForError(const ProbeFailure &failure);

// Cheap "can a TCP connection be opened right now" with short per-host caches:
// an ok is trusted for 20 s, a failure repeated for 3 s.
class ServerReachability
{
public:
    static constexpr int kDefaultTimeoutMs = 4000;
    static constexpr int kOkTtlMs = 20000;
    static constexpr int kFailureTtlMs = 3000;
    static constexpr int kWaitSlackMs = 500;

    static QCoro::Task<ProbeResult> probe(QUrl uri, int timeoutMs = kDefaultTimeoutMs);
    static void clearCache();

    // Set once a probe of a non-public host succeeded in this process.
    static bool privateHostAnswered();

    // Milliseconds since the epoch; tests replace it to move time.
    using Clock = std::function<qint64()>;
    static void setClock(Clock clock);
    static void resetClock();

    static QString _key(const QUrl &uri);
    static HostScope _classifyIpv6(const QString &host);
};
