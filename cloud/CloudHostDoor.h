#pragma once

#include "services/httpserver/ConnectionBudget.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>
#include <utility>

// How the host's front door takes connections.
struct CloudHostDoorSettings {
    // The connection budget's rules; none: the host's own, for its connection cap.
    std::optional<ConnectionBudget::Rules> rules;
    // Balancers in front of the host (addresses or subnets): each of their
    // connections must begin with a PROXY protocol header (v1 or v2), whose
    // client address every per-address rule then uses. Empty: none is read,
    // and the connection's own address is the client's.
    QList<std::pair<QHostAddress, int>> trustedProxies;
};

// A server that listens nowhere: it only passes on connections the host has
// already accepted (and sorted), so the HTTP layer takes them as its own.
class CloudHostDoor : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    void offer(QTcpSocket *socket)
    {
        m_offered.append(socket);
        Q_EMIT newConnection();
    }
    bool hasPendingConnections() const override { return !m_offered.isEmpty(); }
    QTcpSocket *nextPendingConnection() override { return m_offered.isEmpty() ? nullptr : m_offered.takeFirst(); }

private:
    QList<QPointer<QTcpSocket>> m_offered;
};
