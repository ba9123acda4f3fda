#include "services/httpserver/Http1Server.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

Http1Server::Http1Server(QTcpServer *server, Handler handler, QObject *parent)
    : QObject(parent), m_server(server), m_handler(std::move(handler))
{
    server->setParent(this);
    // A TLS server offers its connections only after their handshake.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &Http1Server::_accept);
    connect(server, &QTcpServer::newConnection, this, &Http1Server::_accept);
}

Http1Server::~Http1Server()
{
    closeAll();
    // A connection whose handler never said it was done (one that stopped
    // with the server) would outlive it for good; handlers hold them through
    // QPointer, so they go with the server.
    const QList<QPointer<Http1Connection>> connections = std::exchange(m_connections, {});
    for (const QPointer<Http1Connection> &connection : connections)
        delete connection.data();
}

int Http1Server::openConnections() const
{
    int count = 0;
    for (const QPointer<Http1Connection> &connection : m_connections)
        count += connection ? 1 : 0;
    return count;
}

void Http1Server::_accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        _serve(new Http1Connection(socket, m_idleTimeoutMs));
}

void Http1Server::adopt(Http1Transport *transport)
{
    _serve(new Http1Connection(transport, m_idleTimeoutMs));
}

void Http1Server::_serve(Http1Connection *connection)
{
    // Connections outlive the server object only until they close.
    m_connections.removeAll(nullptr);
    m_connections.append(connection);
    const QPointer<Http1Connection> guard(connection);
    connect(connection, &Http1Connection::requestReady, this, [this, guard] {
        if (guard && m_handler) m_handler(guard);
    });
}

void Http1Server::closeAll()
{
    if (m_server) m_server->close();
    // Kept (those that are not gone by themselves) until the server goes.
    m_connections.removeAll(nullptr);
    const QList<QPointer<Http1Connection>> connections = m_connections;
    for (const QPointer<Http1Connection> &connection : connections)
        if (connection) connection->abort();
}
