// The network-loss watch: while a reply streams from a server on the local
// network, a confirmed loss of that network stops the reply with a clear message.
#include "providers/ChatProvider.h"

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

void ChatProvider::_ensureNetworkWatch()
{
    if (m_networkWatchInstalled) return;
    m_networkWatchInstalled = true;
    connect(&NetworkStatusService::instance(), &NetworkStatusService::snapshotChanged, this,
            [this](const NetworkSnapshot &snapshot) { _onNetworkChanged(snapshot); });
}

bool ChatProvider::_lostLan(const NetworkSnapshot &snapshot)
{
    if (snapshot.isOffline()) return true;
    if (snapshot.hasLocalNetwork()) return false;
    return !snapshot.hasVpn();
}

void ChatProvider::_onNetworkChanged(const NetworkSnapshot &snapshot)
{
    bool watched = false;
    for (const ReplyPtr &r : m_open.runningReplies())
        watched = watched || (r->lanTarget && !r->cancelRequested());
    if (!watched) return;
    if (!_lostLan(snapshot)) {
        if (m_networkLossTimer) m_networkLossTimer->stop();
        return;
    }
    if (m_networkLossTimer && m_networkLossTimer->isActive()) return;
    if (!m_networkLossTimer) {
        m_networkLossTimer = new QTimer(this);
        m_networkLossTimer->setSingleShot(true);
        m_networkLossTimer->setInterval(kNetworkLossDebounceMs);
        connect(m_networkLossTimer, &QTimer::timeout, this, [this] { _confirmNetworkLoss(); });
    }
    m_networkLossTimer->start();
}

QCoro::Task<> ChatProvider::_confirmNetworkLoss()
{
    const std::weak_ptr<int> alive = m_lifeToken;
    if (!_lostLan(NetworkStatusService::instance().refresh())) co_return;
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
        _abortForNetworkLoss(reply);
    }
}

void ChatProvider::_abortForNetworkLoss(const ReplyPtr &reply)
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
        stopGeneration();
        m_open.setError(message);
        m_open.setErrorDetail(detail);
    } else {
        reply->requestCancel();
        _cancelActiveGenerations({reply});
    }
    m_open.notifyListeners();
}
