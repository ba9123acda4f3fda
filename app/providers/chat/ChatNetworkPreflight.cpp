// The network preflight of a turn: online, and the server answers, before the request goes out.
#include "providers/chat/ChatNetworkWatch.h"

#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatErrorLines.h"
#include "providers/chat/OpenChat.h"

#include "models/CloudApiType.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "remote/RemoteHostBackends.h"
#include "services/network/NetworkStatusService.h"
#include "utils/NetworkPreflightError.h"
#include "utils/NetworkPreflightException.h"
#include "utils/ServerReachability.h"

#include <QDebug>
#include <QUrl>

namespace
{

// Checks that the server can be reached before a request goes out, and throws a
// NetworkPreflightException with a user message and a technical detail when it cannot.
// preflightServer first leaves the cases that need no check, then uses the host's scope and the
// network snapshot to choose between probing and going straight on. A successful probe of a local
// network host sets the reply's lanTarget, which the loss watch reads while the reply streams. The
// helpers turn enum values into words and the typed address into a URL.
QString hostScopeName(HostScope scope)
{
    switch (scope) {
    case HostScope::loopback:
        return QStringLiteral("loopback");
    case HostScope::localNetwork:
        return QStringLiteral("localNetwork");
    case HostScope::vpnRange:
        return QStringLiteral("vpnRange");
    case HostScope::public_:
        return QStringLiteral("public");
    }
    // Reached only by a value outside the enumerators. With no default label, compilers that warn
    // about unhandled enumerators can point out a newly added one.
    return QString();
}

// These words go into the exception's detail text as well as the log.
QString probeResultName(ProbeResult result)
{
    switch (result) {
    case ProbeResult::ok:
        return QStringLiteral("ok");
    case ProbeResult::refused:
        return QStringLiteral("refused");
    case ProbeResult::unreachable:
        return QStringLiteral("unreachable");
    case ProbeResult::timeout:
        return QStringLiteral("timeout");
    }
    return QString();
}

std::optional<QUrl> preflightProbeUri(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Without a scheme, QUrl would read the "myhost" of "myhost:1234" as the scheme and find no
    // host, so http is put in front first.
    if (!t.contains(QLatin1String("://"))) t.prepend(QStringLiteral("http://"));
    const QUrl uri(t, QUrl::TolerantMode);
    if (uri.host().isEmpty()) return std::nullopt;
    return uri;
}

} // namespace

QString ChatNetworkWatch::preflightProviderName(const AppSettings &settings) const
{
    if (settings.providerKind() != ProviderKind::cloud) {
        return RemoteHostBackends::displayName(settings.activeProviderKind);
    }
    if (const std::optional<CloudApiProvider> provider = m_effective.resolveCloudProvider(settings)) {
        return CloudApiTypes::displayName(provider->type);
    }
    // Worded to fit inside a sentence, as in "Connecting to the server…".
    return QStringLiteral("the server");
}

// A normal return lets the turn go on; a failed check arrives as an exception at whoever awaits
// this task.
QCoro::Task<> ChatNetworkWatch::preflightServer(AppSettings settings, ReplyPtr reply, bool quiet)
{
    // Without a reply, the foreground one among the running pipelines is used. The pointer can
    // still be null afterwards.
    if (!reply) {
        for (const std::shared_ptr<ReplyPipeline> &p : m_open.pipelines())
            if (p->session()->isForeground()) reply = p->session();
    }
    // Cleared before the early returns, so a reply that now goes elsewhere is not still watched
    // for an earlier server.
    if (reply) reply->lanTarget.reset();
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (ProviderKinds::needsNoServer(kind) || settings.usbModeEnabled) {
        co_return;
    }
    ensureWatch();
    const QString url = settings.serverUrl.trimmed();
    // An active remote connection counts as public whatever the address says, so it is not probed
    // while online and never gets a lanTarget.
    const HostScope scope = settings.isRemoteActive ? HostScope::public_ : classifyHost(url);
    if (scope == HostScope::loopback) co_return;

    const QString name = preflightProviderName(settings);
    if (!quiet) {
        m_open.setStreamingStatus(QStringLiteral("Connecting to ") + name + QStringLiteral("…"));
        m_open.notifyListeners();
    }
    const NetworkSnapshot snapshot = NetworkStatusService::instance().refresh();
    // Online with a public host goes ahead unprobed. Offline with a public host is still probed,
    // so the snapshot alone never fails a turn.
    const bool probe = snapshot.isOffline() || scope == HostScope::localNetwork || scope == HostScope::vpnRange;
    const QString host = hostOf(url).value_or(url);
    qInfo().noquote() << QStringLiteral("📶 Preflight %1 (%2): scope=%3 net=%4 → %5")
                             .arg(name, host, hostScopeName(scope), snapshot.toString(),
                                  probe ? QStringLiteral("probe") : QStringLiteral("proceed"));
    if (!probe) co_return;
    const std::optional<QUrl> uri = preflightProbeUri(url);
    // An address without a usable host cannot be probed; the turn goes on without a check.
    if (!uri) co_return;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    const ProbeResult result = co_await ServerReachability::probe(*uri);
    if (alive.expired()) co_return;
    // A cancel during the probe must not turn into a network error, so this comes before any
    // throw. A missing reply ends here too, whatever the probe found.
    if (!reply || reply->cancelRequested()) co_return;
    const QString hostPort = uri->host() + QLatin1Char(':') + QString::number(portFor(*uri));
    const QString resultName = probeResultName(result);
    qInfo().noquote() << QStringLiteral("📶 Probe %1 → %2").arg(hostPort, resultName);
    if (result == ProbeResult::ok) {
        // A host in the VPN range passes the check but is not watched. The fresh serial lets
        // confirmNetworkLoss ignore a probe answer that belongs to a replaced target.
        if (scope == HostScope::localNetwork)
            reply->lanTarget = ReplySession::LanTarget{name, host, uri->toString(), nextLanTargetSerial()};
        co_return;
    }
    const QString check = QStringLiteral("Network check:");
    const bool lmStudio = kind == ProviderKind::lmStudio;
    // The failure cases run from the device's own network to the server, and the first match wins:
    // offline with a refused probe reports offline, not refused.
    if (snapshot.isOffline()) {
        throw NetworkPreflightException(
            NetworkPreflightError::offlineMessage(),
            check + QStringLiteral(" no network connection; %1 did not answer (%2).").arg(hostPort, resultName));
    }
    if (scope == HostScope::localNetwork && !snapshot.hasLocalNetwork()) {
        throw NetworkPreflightException(
            NetworkPreflightError::needsWifiMessage(name, host),
            check + QStringLiteral(" mobile data only; %1 did not answer (%2).").arg(hostPort, resultName));
    }
    // A refusal is an active answer, unlike a timeout, so the LM Studio text speaks of its
    // settings and not of whether the PC is on.
    if (result == ProbeResult::refused) {
        const QString detail = QStringLiteral("SocketException: Connection refused (%1 %2)").arg(check, hostPort);
        throw NetworkPreflightException(
            lmStudio ? QStringLiteral("Your PC is not allowing connections. In LM Studio, open Developer → Server "
                                      "Settings and turn on Serve on Local Network.")
                     : ChatErrorLines::serverUnreachableMessage(settings),
            detail);
    }
    const QString detail = check + QStringLiteral(" no answer from %1 (%2).").arg(hostPort, resultName);
    throw NetworkPreflightException(
        lmStudio ? QStringLiteral("Can't reach your PC. Make sure it is on, then in LM Studio open Developer → Server "
                                  "Settings and turn on Serve on Local Network.")
                 : QStringLiteral("Can't reach %1 at %2. Make sure your computer is on and connected to the same "
                                  "network as this device.")
                       .arg(name, host),
        detail);
}
