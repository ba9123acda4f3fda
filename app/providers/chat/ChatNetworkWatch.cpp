// The network-loss watch: while a reply streams from a server on the local
// network, a confirmed loss of that network stops the reply with a clear message.
#include "providers/chat/ChatNetworkWatch.h"

#include "providers/chat/OpenChat.h"
#include "providers/chat/ReplySession.h"

#include "models/NetworkSnapshot.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/network/NetworkStatusService.h"
#include "services/ollama/OllamaService.h"
#include "utils/NetworkPreflightError.h"
#include "utils/ServerReachability.h"

#include <QDebug>
#include <QTimer>
#include <QUrl>

namespace
{

// A short drop (a Wi-Fi hand-over) is not a loss; a loss is probed again, briefly.
constexpr int kNetworkLossDebounceMs = 900;
constexpr int kNetworkLossProbeMs = 2000;

} // namespace

ChatNetworkWatch::ChatNetworkWatch(ChatClock clock, OpenChat &open, const ChatEffectiveSettings &effective, Stops stops)
    : m_clock(std::move(clock)), m_open(open), m_effective(effective), m_stops(std::move(stops))
{
}

ChatNetworkWatch::~ChatNetworkWatch() = default;

void ChatNetworkWatch::ensureWatch()
{
    if (m_watchInstalled) return;
    m_watchInstalled = true;
    // The open chat is the connection's context: it outlives the watch.
    QObject::connect(&NetworkStatusService::instance(), &NetworkStatusService::snapshotChanged, &m_open,
                     [this](const NetworkSnapshot &snapshot) { onNetworkChanged(snapshot); });
}

bool ChatNetworkWatch::lostLan(const NetworkSnapshot &snapshot)
{
    if (snapshot.isOffline()) return true;
    if (snapshot.hasLocalNetwork()) return false;
    return !snapshot.hasVpn();
}

void ChatNetworkWatch::onNetworkChanged(const NetworkSnapshot &snapshot)
{
    bool watched = false;
    for (const ReplyPtr &r : m_open.runningReplies())
        watched = watched || (r->lanTarget && !r->cancelRequested());
    if (!watched) return;
    if (!lostLan(snapshot)) {
        if (m_lossTimer) m_lossTimer->stop();
        return;
    }
    if (m_lossTimer && m_lossTimer->isActive()) return;
    if (!m_lossTimer) {
        m_lossTimer = std::make_unique<QTimer>();
        m_lossTimer->setSingleShot(true);
        m_lossTimer->setInterval(kNetworkLossDebounceMs);
        QObject::connect(m_lossTimer.get(), &QTimer::timeout, &m_open, [this] { confirmNetworkLoss(); });
    }
    m_lossTimer->start();
}

QCoro::Task<> ChatNetworkWatch::confirmNetworkLoss()
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    if (!lostLan(NetworkStatusService::instance().refresh())) co_return;
    ServerReachability::clearCache();
    // Each reply streaming from the local network is checked against its own server.
    const QList<ReplyPtr> replies = m_open.runningReplies();
    for (const ReplyPtr &reply : replies) {
        if (!reply->lanTarget || reply->cancelRequested()) continue;
        const quint64 serial = reply->lanTarget->serial;
        const ProbeResult result = co_await ServerReachability::probe(QUrl(reply->lanTarget->uri), kNetworkLossProbeMs);
        if (alive.expired()) co_return;
        if (result == ProbeResult::ok || !reply->lanTarget || reply->lanTarget->serial != serial ||
            reply->cancelRequested()) {
            continue;
        }
        // Nothing streams yet (the request is still being prepared): nothing to stop.
        if (LMStudioService::activeStreamClientCount() == 0 && OllamaService::activeStreamClientCount() == 0) continue;
        abortForNetworkLoss(reply);
    }
}

void ChatNetworkWatch::abortForNetworkLoss(const ReplyPtr &reply)
{
    if (!reply->lanTarget) return;
    const ReplySession::LanTarget target = *reply->lanTarget;
    qInfo().noquote() << QStringLiteral("📶 Lost Wi‑Fi mid-stream from ") + target.host + QStringLiteral(" — stopping");
    const QString message = NetworkPreflightError::lostWifiMessage(target.providerName);
    const QString detail =
        QStringLiteral("Network check: Wi-Fi dropped while streaming from ") + target.host + QLatin1Char('.');
    reply->lanTarget.reset();
    // Applied again when the turn ends, so the turn's own error handling cannot hide it.
    reply->networkLossError = std::make_pair(message, detail);
    reply->error = message;
    reply->errorDetail = detail;
    if (m_open.isOpen(*reply)) {
        m_stops.stopGeneration();
        m_open.setError(message);
        m_open.setErrorDetail(detail);
    } else {
        reply->requestCancel();
        m_stops.cancelGenerations({reply});
    }
    m_open.notifyListeners();
}

void ChatNetworkWatch::finishForSend(ReplySession &reply)
{
    reply.lanTarget.reset();
    bool watched = false;
    for (const ReplyPtr &r : m_open.runningReplies())
        watched = watched || (r.get() != &reply && r->lanTarget);
    if (m_lossTimer && !watched) m_lossTimer->stop();
    if (reply.networkLossError) {
        reply.error = reply.networkLossError->first;
        reply.errorDetail = reply.networkLossError->second;
        reply.networkLossError.reset();
    }
}
