#pragma once

#include "services/httpserver/Http1Connection.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QTcpServer;

// Our small HTTP/1.1 server over a listening QTcpServer or QSslServer: every
// accepted connection becomes an Http1Connection, and each request head is
// handed to the handler, which answers through the connection and calls its
// requestDone() when finished.
class Http1Server : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(Http1Connection *)>;

    // Takes the server (already listening or not).
    Http1Server(QTcpServer *server, Handler handler, QObject *parent = nullptr);
    ~Http1Server() override;

    QTcpServer *tcpServer() const { return m_server; }
    // How long a body may go quiet (and, for connections without a place in
    // a budget, a head and an unread answer).
    void setIdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    int openConnections() const;
    // Stops listening and cuts every connection.
    void closeAll();
    // A connection that came some other way than the server's pending list
    // (the LAN server's own TLS); takes it.
    void adopt(Http1Transport *transport);

private:
    void _accept();
    void _serve(Http1Connection *connection);

    QTcpServer *m_server = nullptr;
    Handler m_handler;
    int m_idleTimeoutMs = Http1Connection::kIdleTimeoutMs;
    QList<QPointer<Http1Connection>> m_connections;
};
