#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests.
//
// Each test starts its own server, scripts answers per route and then checks
// what the client sent:
//
//     FakeHttpServer server;
//     ASSERT_TRUE(server.listen());
//     server.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
//     server.route("POST", "/v1/chat/completions",
//                  FakeHttpServer::Response::stream({"data: {\"a\":1}\n\n", "data: [DONE]\n\n"},
//                                                   /*gapMs=*/5, "text/event-stream"));
//     server.route("GET", "/slow", [](const FakeHttpServer::Request &r) {
//         auto resp = FakeHttpServer::Response::text("late");
//         resp.delayMs = 500;
//         return resp;
//     });
//     ... run the client against server.url("/v1") ...
//     EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer k");
//
// Routes match the method ("*" for any) and the path without the query; a
// path ending in "*" matches every path with that prefix. The last matching
// route added wins, so a test can override an earlier answer. Unmatched
// requests get `fallback()` (404 with a JSON error body by default).
//
// Every answer closes the connection after it is written ("Connection:
// close"), which keeps the bookkeeping simple and is what a client must handle
// anyway. Streamed answers are written piece by piece with the given gaps,
// either with chunked transfer encoding (default) or as raw pieces ending with
// the connection close, so SSE and NDJSON streams can be replayed exactly.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Header {
        QByteArray name;
        QByteArray value;
    };

    struct Request {
        QByteArray method;
        QString path;  // decoded path, no query
        QString query; // raw query without '?'
        QList<Header> headers;
        QByteArray body;
        // Case-insensitive header lookup; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    struct Piece {
        QByteArray data;
        int delayMs = 0; // wait before writing this piece
    };

    struct Response {
        int status = 200;
        QList<Header> headers{};     // written as given; Content-Length/Transfer-Encoding added by the server
        QByteArray body{};           // used when `pieces` is empty
        int delayMs = 0;             // wait before writing anything
        QList<Piece> pieces{};       // non-empty: streamed answer
        bool chunked = true;         // streamed answers: chunked encoding, or raw pieces then close
        bool hang = false;           // never answer (client time-out tests)
        bool dropConnection = false; // close the connection without any answer

        Response &header(const QByteArray &name, const QByteArray &value);

        static Response json(const QByteArray &body, int status = 200);
        static Response text(const QByteArray &body, int status = 200);
        static Response withStatus(int status, const QByteArray &body = {});
        // Pieces written one by one, `gapMs` apart, with the given content type.
        static Response stream(const QList<QByteArray> &pieces, int gapMs,
                               const QByteArray &contentType = "text/event-stream");
    };

    using Handler = std::function<Response(const Request &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 on a free port (or the given one).
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>" and that plus a path.
    QUrl baseUrl() const;
    QUrl url(const QString &path) const;
    QString baseUrlString() const;

    void route(const QByteArray &method, const QString &path, const Response &response);
    void route(const QByteArray &method, const QString &path, Handler handler);
    // Answers in turn; the last one repeats once the list is used up.
    void routeSequence(const QByteArray &method, const QString &path, const QList<Response> &responses);
    void clearRoutes();
    // Connections whose request asks for "Upgrade: websocket" go, unread, to
    // this handler (such as QWebSocketServer::handleConnection); the request
    // is still recorded.
    void setUpgradeHandler(std::function<void(QTcpSocket *)> handler);
    void setFallback(const Response &response);

    QList<Request> requests() const;
    Request lastRequest() const;
    int requestCount() const;
    int requestCount(const QString &path) const;
    void clearRequests();
    // Spins the event loop until `count` requests arrived in total.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // Streamed or delayed answers whose client went away before the end.
    int abortedByClient() const;
    // Connections currently open (accepted and not closed).
    int openConnections() const;

    // Stops listening and drops every open connection.
    void close();

Q_SIGNALS:
    void requestReceived(const FakeHttpServer::Request &request);

private:
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool tryParse(Connection &connection, Request &out);
    void answer(QTcpSocket *socket, const Request &request);
    void writeResponse(QTcpSocket *socket, const Response &response);
    void writePieces(QTcpSocket *socket, const Response &response, int index);
    Response responseFor(const Request &request) const;

    QTcpServer *m_server = nullptr;
    QList<Route> m_routes;
    Response m_fallback;
    QList<Request> m_requests;
    QList<Connection *> m_connections;
    int m_abortedByClient = 0;
    std::function<void(QTcpSocket *)> m_upgradeHandler;
};
