#pragma once

#include "CloudHostDoor.h"

#include "services/httpserver/ConnectionBudget.h"

#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

#include <memory>

class ConnectionPlace;
class QSslSocket;

// The host's TLS front door. Every accepted connection holds a place in the
// door's ConnectionBudget (the cloud host's rules: a handshake and a first
// head within their deadlines from the accept, a fair share per address, a
// reserve that connections without a finished head cannot take, eviction of
// the oldest of those), given back once however the connection ends: closed
// by either side, failed in its handshake, cut by a deadline, by the HTTP
// layer or by the live channel. A connection from a trusted proxy first sends
// a PROXY protocol header, read before TLS (a bounded number of bytes, within
// the handshake's deadline); the client it names is the connection's peer
// address from then on, for the budget and for every rule of the host that
// goes by address.
class CloudHostListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kDefaultMaxConnections = 4096;

    CloudHostListener(QSslConfiguration tls, int maxConnections = kDefaultMaxConnections, QObject *parent = nullptr);
    // Cuts the handshakes still under way.
    ~CloudHostListener() override;

    // Rules and trusted proxies, for connections accepted from now on.
    void configure(const CloudHostDoorSettings &settings);
    // The handshake's deadline from the accept (and twice that at most).
    void setHandshakeStepMs(int ms);

    const ConnectionBudget &budget() const { return *m_budget; }
    // Accepted connections still open, handshakes included.
    int openConnections() const { return m_budget->count(); }
    int perPeerCap() const { return m_budget->rules().perAddress; }

    // The address as a key: an IPv4 address mapped into IPv6 counts as itself.
    static QString peerKey(const QHostAddress &address);

Q_SIGNALS:
    // A connection whose handshake ended; the receiver takes it.
    void secured(QSslSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    class DoorSocket;
    bool _trustedProxy(const QHostAddress &address) const;
    // Reads the PROXY header of a balancer's connection, then starts TLS.
    void _readProxyHeader(DoorSocket *socket, ConnectionPlace *place);
    void _startHandshake(DoorSocket *socket, ConnectionPlace *place);

    QSslConfiguration m_tls;
    int m_maxConnections;
    std::shared_ptr<ConnectionBudget> m_budget;
    QList<std::pair<QHostAddress, int>> m_trustedProxies;
};
