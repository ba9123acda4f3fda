// The network-loss watch: while a reply streams from a server on the local
// network, a confirmed loss of that network stops the reply with a clear message.
#include "providers/ChatProvider.h"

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
    if (!_lanStreamTarget || !_isSendingMessage) return;
    if (!_lostLan(snapshot)) {
        if (m_networkLossTimer) m_networkLossTimer->stop();
        return;
    }
    if (m_networkLossTimer && m_networkLossTimer->isActive()) return;
    if (!m_networkLossTimer) {
        m_networkLossTimer = new QTimer(this);
        m_networkLossTimer->setSingleShot(true);
        m_networkLossTimer->setInterval(kNetworkLossDebounceMs);
    }
    m_networkLossTimer->disconnect(this);
    const quint64 serial = _lanStreamTarget->serial;
    connect(m_networkLossTimer, &QTimer::timeout, this, [this, serial] { _confirmNetworkLoss(serial); });
    m_networkLossTimer->start();
}

QCoro::Task<> ChatProvider::_confirmNetworkLoss(quint64 targetSerial)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const auto sameTarget = [this, targetSerial] {
        return _isSendingMessage && _lanStreamTarget && _lanStreamTarget->serial == targetSerial;
    };
    if (!sameTarget() || !_lostLan(NetworkStatusService::instance().refresh())) co_return;
    ServerReachability::clearCache();
    const ProbeResult result = co_await ServerReachability::probe(QUrl(_lanStreamTarget->uri), kNetworkLossProbeMs);
    if (alive.expired() || result == ProbeResult::ok || !sameTarget()) co_return;
    // Nothing streams yet (the request is still being prepared): nothing to stop.
    if (LMStudioService::activeStreamClientCount() == 0 && OllamaService::activeStreamClientCount() == 0) co_return;
    _abortForNetworkLoss();
}

void ChatProvider::_abortForNetworkLoss()
{
    if (!_lanStreamTarget) return;
    const LanStreamTarget target = *_lanStreamTarget;
    qInfo().noquote() << QStringLiteral("📶 Lost Wi‑Fi mid-stream from ") + target.host + QStringLiteral(" — stopping");
    const QString message = NetworkPreflightError::lostWifiMessage(target.providerName);
    const QString detail =
        QStringLiteral("Network check: Wi-Fi dropped while streaming from ") + target.host + QLatin1Char('.');
    _lanStreamTarget.reset();
    // Applied again when the turn ends, so the turn's own error handling cannot hide it.
    _pendingNetworkLossError = std::make_pair(message, detail);
    stopGeneration();
    _error = message;
    _errorDetail = detail;
    notifyListeners();
}
