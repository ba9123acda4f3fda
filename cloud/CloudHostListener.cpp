#include "CloudHostListener.h"

#include <QSslSocket>
#include <QTimer>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace
{

qint64 cloudDoorNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes the peer sent that the socket has not read yet (a busy host may come
// to them after the time of the step is up).
bool cloudDoorInputWaiting(const QSslSocket *socket)
{
    int waiting = 0;
    const qintptr descriptor = socket->socketDescriptor();
    return descriptor >= 0 && ::ioctl(int(descriptor), FIONREAD, &waiting) == 0 && waiting > 0;
}

} // namespace

CloudHostListener::CloudHostListener(QSslConfiguration tls, int maxConnections, QObject *parent)
    : QTcpServer(parent), m_tls(std::move(tls)), m_maxConnections(std::max(1, maxConnections)),
      m_perPeerCap(std::clamp(m_maxConnections / kPeerShareDivisor, 1, kMaxConnectionsPerPeer))
{
    // Connections are handed on through secured(), never queued here; a
    // burst of clients waits in the kernel rather than being turned away.
    setMaxPendingConnections(std::numeric_limits<int>::max());
    setListenBacklogSize(1024);
}

CloudHostListener::~CloudHostListener()
{
    for (PeerCount &count : m_peers) {
        for (const Waiting &waiting : std::as_const(count.waiting)) {
            delete waiting.deadline;
            ::close(int(waiting.descriptor));
        }
        count.waiting.clear();
    }
    // While this is still whole: what a handshake leaves behind reports here.
    const QList<QSslSocket *> handshaking = findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly);
    for (QSslSocket *socket : handshaking)
        delete socket;
}

QString CloudHostListener::peerKey(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

void CloudHostListener::incomingConnection(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    QHostAddress from;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &size) == 0)
        from = QHostAddress(reinterpret_cast<const sockaddr *>(&address));
    const QString peer = peerKey(from);
    PeerCount &count = m_peers[peer];
    if (m_open >= m_maxConnections || count.open >= m_perPeerCap) {
        _dropIfIdle(peer);
        ::close(int(descriptor));
        return;
    }
    ++count.open;
    ++m_open;
    if (count.handshakes < kMaxHandshakesPerPeer) {
        _startHandshake(descriptor, peer);
        return;
    }
    // Its turn comes when one of the address's handshakes ends; a flood of
    // them costs a descriptor each meanwhile, and no handshake.
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, peer, deadline] {
        const auto it = m_peers.find(peer);
        if (it == m_peers.end()) return;
        for (qsizetype i = 0; i < it->waiting.size(); ++i) {
            if (it->waiting.at(i).deadline != deadline) continue;
            ::close(int(it->waiting.at(i).descriptor));
            it->waiting.removeAt(i);
            deadline->deleteLater();
            _closed(peer);
            return;
        }
    });
    deadline->start(m_handshakeTimeoutMs);
    count.waiting.append({descriptor, deadline});
}

void CloudHostListener::_startHandshake(qintptr descriptor, const QString &peer)
{
    auto *socket = new QSslSocket(this);
    // The place is given back when the socket goes, whoever owns it then.
    connect(socket, &QObject::destroyed, this, [this, peer] { _closed(peer); });
    ++m_peers[peer].handshakes;
    ++m_handshakes;
    // What waits for the handshake hangs off its own object, dropped once the
    // handshake has ended either way.
    auto *handshake = new QObject(socket);
    auto handshaking = std::make_shared<bool>(true);
    const auto endHandshake = [this, peer, handshaking, handshake] {
        if (!*handshaking) return false;
        *handshaking = false;
        _handshakeEnded(peer);
        handshake->deleteLater();
        return true;
    };
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        endHandshake();
        socket->deleteLater();
        return;
    }
    // A peer that leaves, fails or stalls mid-handshake is gone for good.
    const auto failed = [socket, endHandshake] {
        if (!endHandshake()) return;
        socket->abort();
        socket->deleteLater();
    };
    const qint64 began = cloudDoorNowMs();
    auto lastStep = std::make_shared<qint64>(began);
    auto *deadline = new QTimer(handshake);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, handshake, [this, socket, deadline, began, lastStep, failed] {
        // Bytes at the door are the peer's next step, not its silence.
        if (cloudDoorInputWaiting(socket)) *lastStep = cloudDoorNowMs();
        const qint64 now = cloudDoorNowMs();
        const qint64 quiet = now - *lastStep;
        const qint64 left = qint64(m_handshakeTimeoutMs) * kHandshakeSpans - (now - began);
        if (quiet < m_handshakeTimeoutMs && left > 0) {
            deadline->start(int(std::min<qint64>(m_handshakeTimeoutMs - quiet, left)));
            return;
        }
        failed();
    });
    // The host's answer to the client's hello went out: the next step begins.
    connect(socket, &QSslSocket::encryptedBytesWritten, handshake, [lastStep] { *lastStep = cloudDoorNowMs(); });
    connect(socket, &QAbstractSocket::disconnected, handshake, failed);
    connect(socket, &QAbstractSocket::errorOccurred, handshake, failed);
    connect(socket, &QSslSocket::encrypted, handshake, [this, socket, deadline, endHandshake] {
        deadline->stop();
        if (!endHandshake()) return;
        Q_EMIT secured(socket);
    });
    deadline->start(m_handshakeTimeoutMs);
    socket->setSslConfiguration(m_tls);
    socket->startServerEncryption();
}

void CloudHostListener::_handshakeEnded(const QString &peer)
{
    --m_handshakes;
    const auto it = m_peers.find(peer);
    if (it == m_peers.end()) return;
    --it->handshakes;
    // Not from inside the ended handshake's own signal.
    QMetaObject::invokeMethod(
        this, [this, peer] { _startWaiting(peer); }, Qt::QueuedConnection);
}

void CloudHostListener::_startWaiting(const QString &peer)
{
    for (;;) {
        const auto it = m_peers.find(peer);
        if (it == m_peers.end() || it->waiting.isEmpty() || it->handshakes >= kMaxHandshakesPerPeer) return;
        const Waiting next = it->waiting.takeFirst();
        delete next.deadline;
        _startHandshake(next.descriptor, peer);
    }
}

void CloudHostListener::_closed(const QString &peer)
{
    --m_open;
    const auto it = m_peers.find(peer);
    if (it == m_peers.end()) return;
    --it->open;
    _dropIfIdle(peer);
}

void CloudHostListener::_dropIfIdle(const QString &peer)
{
    const auto it = m_peers.find(peer);
    if (it != m_peers.end() && it->open <= 0 && it->handshakes <= 0 && it->waiting.isEmpty()) m_peers.erase(it);
}
