#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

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
