#include "CloudHostListener.h"

#include <QSslSocket>
#include <QTimer>

#include <unistd.h>

#include <limits>
#include <memory>

CloudHostListener::CloudHostListener(QSslConfiguration tls, int maxConnections, QObject *parent)
    : QTcpServer(parent), m_tls(std::move(tls)), m_maxConnections(std::max(1, maxConnections))
{
    // Connections are handed on through secured(), never queued here; a
    // burst of clients waits in the kernel rather than being turned away.
    setMaxPendingConnections(std::numeric_limits<int>::max());
    setListenBacklogSize(1024);
}

CloudHostListener::~CloudHostListener()
{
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
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    const QString peer = peerKey(socket->peerAddress());
    PeerCount &count = m_peers[peer];
    if (m_open >= m_maxConnections || count.open >= kMaxConnectionsPerPeer ||
        count.handshakes >= kMaxHandshakesPerPeer) {
        if (count.open == 0) m_peers.remove(peer);
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++count.open;
    ++count.handshakes;
    ++m_open;
    ++m_handshakes;
    // The place is given back when the socket goes, whoever owns it then.
    connect(socket, &QObject::destroyed, this, [this, peer] { _closed(peer); });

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
    // A peer that leaves, fails or stalls mid-handshake is gone for good.
    const auto failed = [socket, endHandshake] {
        if (!endHandshake()) return;
        socket->abort();
        socket->deleteLater();
    };
    auto *deadline = new QTimer(handshake);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, handshake, failed);
    connect(socket, &QAbstractSocket::disconnected, handshake, failed);
    connect(socket, &QAbstractSocket::errorOccurred, handshake, failed);
    connect(socket, &QSslSocket::encrypted, handshake, [this, socket, deadline, endHandshake] {
        deadline->stop();
        if (!endHandshake()) return;
        Q_EMIT secured(socket);
    });
    deadline->start(kHandshakeTimeoutMs);
    socket->setSslConfiguration(m_tls);
    socket->startServerEncryption();
}

void CloudHostListener::_handshakeEnded(const QString &peer)
{
    --m_handshakes;
    const auto it = m_peers.find(peer);
    if (it != m_peers.end()) --it->handshakes;
}

void CloudHostListener::_closed(const QString &peer)
{
    --m_open;
    const auto it = m_peers.find(peer);
    if (it == m_peers.end()) return;
    if (--it->open <= 0 && it->handshakes <= 0) m_peers.erase(it);
}
