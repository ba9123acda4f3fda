#pragma once

#include <QHash>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

class QSslSocket;

// The host's TLS front door. Each accepted connection runs its handshake
// within kHandshakeTimeoutMs; a peer that leaves, stalls or fails before it
// ends frees its place at once. One address may hold at most
// kMaxHandshakesPerPeer handshakes and kMaxConnectionsPerPeer connections,
// and all together at most `maxConnections`, so a few hostile sockets cannot
// take the places of everyone else. Connections past a cap are closed
// unread.
class CloudHostListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kHandshakeTimeoutMs = 10000;
    static constexpr int kMaxHandshakesPerPeer = 32;
    static constexpr int kMaxConnectionsPerPeer = 256;
    static constexpr int kDefaultMaxConnections = 4096;

    CloudHostListener(QSslConfiguration tls, int maxConnections = kDefaultMaxConnections, QObject *parent = nullptr);
    // Cuts the handshakes still under way.
    ~CloudHostListener() override;

    int handshakesUnderWay() const { return m_handshakes; }
    // Accepted connections still open, handshakes included.
    int openConnections() const { return m_open; }

    // The address as a key: an IPv4 address mapped into IPv6 counts as itself.
    static QString peerKey(const QHostAddress &address);

Q_SIGNALS:
    // A connection whose handshake ended; the receiver takes it.
    void secured(QSslSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct PeerCount {
        int handshakes = 0;
        int open = 0;
    };
    void _handshakeEnded(const QString &peer);
    void _closed(const QString &peer);

    QSslConfiguration m_tls;
    int m_maxConnections;
    int m_handshakes = 0;
    int m_open = 0;
    QHash<QString, PeerCount> m_peers;
};
