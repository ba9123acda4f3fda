#pragma once

#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

class QSslSocket;
class QTimer;

// The host's TLS front door. Each accepted connection runs its handshake; a
// step of it (the client's hello read and the host's answer written, the
// client's last flight) may take kHandshakeTimeoutMs, counted from the step
// before, and the whole at most kHandshakeSpans of those, so a slow network
// keeps its place and a stalled peer does not. A peer that leaves or fails
// frees its place at once. One address may run at most kMaxHandshakesPerPeer
// handshakes at a time: its further connections wait their turn (a burst of
// one client's connections is served, a moment later; one that waits a whole
// handshake span is closed unread). One address may hold at most perPeerCap()
// connections, far fewer than all of them, and all together at most
// `maxConnections`, so a few hostile addresses cannot take the places of
// everyone else. Connections past those caps are closed unread.
class CloudHostListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kHandshakeTimeoutMs = 10000;
    static constexpr int kHandshakeSpans = 3;
    static constexpr int kMaxHandshakesPerPeer = 32;
    // One address's share of the places: at most this many, and at most a
    // 32nd of them all.
    static constexpr int kMaxConnectionsPerPeer = 256;
    static constexpr int kPeerShareDivisor = 32;
    static constexpr int kDefaultMaxConnections = 4096;

    CloudHostListener(QSslConfiguration tls, int maxConnections = kDefaultMaxConnections, QObject *parent = nullptr);
    // Cuts the handshakes still under way and the connections still waiting.
    ~CloudHostListener() override;

    int handshakesUnderWay() const { return m_handshakes; }
    // Accepted connections still open, handshakes and waiting ones included.
    int openConnections() const { return m_open; }
    int perPeerCap() const { return m_perPeerCap; }
    // The span of a handshake step (tests: shorter).
    void setHandshakeTimeoutForTesting(int ms) { m_handshakeTimeoutMs = ms; }

    // The address as a key: an IPv4 address mapped into IPv6 counts as itself.
    static QString peerKey(const QHostAddress &address);

Q_SIGNALS:
    // A connection whose handshake ended; the receiver takes it.
    void secured(QSslSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Waiting {
        qintptr descriptor = -1;
        QTimer *deadline = nullptr;
    };
    struct PeerCount {
        int handshakes = 0;
        int open = 0;
        QList<Waiting> waiting;
    };
    void _startHandshake(qintptr descriptor, const QString &peer);
    void _handshakeEnded(const QString &peer);
    void _closed(const QString &peer);
    // The next waiting connection of the peer, when one of its handshakes ended.
    void _startWaiting(const QString &peer);
    void _dropIfIdle(const QString &peer);

    QSslConfiguration m_tls;
    int m_maxConnections;
    int m_perPeerCap;
    int m_handshakeTimeoutMs = kHandshakeTimeoutMs;
    int m_handshakes = 0;
    int m_open = 0;
    QHash<QString, PeerCount> m_peers;
};
