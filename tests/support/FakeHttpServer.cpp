/*
 * Accepts sockets, gathers bytes until one full request parses, records it, picks a scripted
 * response and writes it back. Control runs from onNewConnection through onReadyRead, tryParse,
 * answer and writeResponse, with writePieces taking over for streamed bodies. Everything happens
 * in slots and timers on the event loop, so a test has to keep that loop spinning for answers to
 * go out. A Connection record per socket carries the parse buffer and two flags, from which the
 * disconnect slot tells a completed answer from one cut short.
 */
#include "support/FakeHttpServer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

// Per-socket state, held by raw pointer in m_connections. Exactly one of three places deletes it:
// the disconnected slot, the upgrade branch of onReadyRead, or close(). Each takes it off the list
// first.
struct FakeHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answering = false; // a request was read and its answer is not complete yet
    bool finished = false;  // the whole answer was written
};

namespace
{

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool pathMatches(const QString &pattern, const QString &path)
{
    if (pattern.endsWith(QLatin1Char('*'))) {
        return path.startsWith(QStringView(pattern).chopped(1));
    }
    return pattern == path;
}

} // namespace

QByteArray FakeHttpServer::Request::header(const QByteArray &name) const
{
    for (const Header &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) {
            return h.value;
        }
    }
    return {};
}

bool FakeHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const Header &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Appends without replacing, so setting a name twice sends both lines. Returning the response
// itself allows chained calls.
FakeHttpServer::Response &FakeHttpServer::Response::header(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

FakeHttpServer::Response FakeHttpServer::Response::json(const QByteArray &body, int status)
{
    Response r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", "application/json");
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::text(const QByteArray &body, int status)
{
    Response r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", "text/plain; charset=utf-8");
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::withStatus(int status, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

// The gap precedes every piece, the first included: three pieces with a gap of 5 go out at about
// 5, 10 and 15 ms. With no pieces, writeResponse treats the result as an ordinary answer with an
// empty body.
FakeHttpServer::Response FakeHttpServer::Response::stream(const QList<QByteArray> &pieces, int gapMs,
                                                          const QByteArray &contentType)
{
    Response r;
    r.header("Content-Type", contentType);
    r.header("Cache-Control", "no-cache");
    for (const QByteArray &p : pieces) {
        r.pieces.append({p, gapMs});
    }
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_fallback = Response::json(R"({"error":"not found"})", 404);
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

// Connection records have no QObject parent, so close() must run here to free them.
FakeHttpServer::~FakeHttpServer()
{
    close();
}

bool FakeHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(baseUrlString());
}

// Only meaningful after listen() has succeeded, because port() is 0 until then.
QString FakeHttpServer::baseUrlString() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl FakeHttpServer::url(const QString &path) const
{
    return QUrl(baseUrlString() + path);
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, const Response &response)
{
    route(method, path, [response](const Request &) { return response; });
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.append({method, path, std::move(handler)});
}

void FakeHttpServer::routeSequence(const QByteArray &method, const QString &path, const QList<Response> &responses)
{
    // The counter is shared because std::function may copy the handler, and all copies must
    // advance the same position. It also lets a non-mutable lambda count.
    auto next = std::make_shared<qsizetype>(0);
    route(method, path, [responses, next](const Request &) {
        if (responses.isEmpty()) {
            return Response::withStatus(500);
        }
        // Clamps to the last answer: with two responses, requests one to four get indexes 0, 1, 1,
        // 1.
        const qsizetype i = std::min(*next, responses.size() - 1);
        ++*next;
        return responses.at(i);
    });
}

void FakeHttpServer::setUpgradeHandler(std::function<void(QTcpSocket *)> handler)
{
    m_upgradeHandler = std::move(handler);
}

void FakeHttpServer::clearRoutes()
{
    m_routes.clear();
}

void FakeHttpServer::setFallback(const Response &response)
{
    m_fallback = response;
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    return m_requests;
}

FakeHttpServer::Request FakeHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? Request{} : m_requests.last();
}

int FakeHttpServer::requestCount() const
{
    return int(m_requests.size());
}

int FakeHttpServer::requestCount(const QString &path) const
{
    int n = 0;
    for (const Request &r : m_requests) {
        n += r.path == path ? 1 : 0;
    }
    return n;
}

void FakeHttpServer::clearRequests()
{
    m_requests.clear();
}

// Counts from the start or the last clearRequests(), so requests that came in earlier can satisfy
// it at once. qWait processes events between checks; a plain sleep would stop the server from
// reading anything.
bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    return requestCount() >= count;
}

int FakeHttpServer::abortedByClient() const
{
    return m_abortedByClient;
}

// Connections left hanging count here, while sockets handed to the upgrade handler don't, since
// they have left the list.
int FakeHttpServer::openConnections() const
{
    int n = 0;
    for (const Connection *c : m_connections) {
        n += (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    }
    return n;
}

void FakeHttpServer::close()
{
    m_server->close();
    // Works on a copy with the member already emptied, so nothing reached from here finds a record
    // that is about to be deleted.
    const QList<Connection *> connections = m_connections;
    m_connections.clear();
    for (Connection *c : connections) {
        if (c->socket) {
            // Must come before abort(), which emits disconnected: that slot would delete the
            // record a second time and count an aborted answer.
            c->socket->disconnect(this);
            c->socket->abort();
            c->socket->deleteLater();
        }
        delete c;
    }
}

void FakeHttpServer::onNewConnection()
{
    // Several connections may be pending when the signal arrives, so the queue is drained.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new Connection{socket, {}, false, false};
        m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, connection] {
            // True when the client leaves during a delay, a hang or a stream. A client that leaves
            // before its request was complete isn't counted.
            if (connection->answering && !connection->finished) {
                ++m_abortedByClient;
            }
            m_connections.removeOne(connection);
            delete connection;
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = nullptr;
    for (Connection *c : m_connections) {
        if (c->socket == socket) {
            connection = c;
        }
    }
    if (!connection || connection->answering) {
        socket->readAll(); // one request per connection; ignore anything after it
        return;
    }
    if (m_upgradeHandler && connection->buffer.isEmpty()) {
        // A WebSocket handshake goes unread to its handler, which reads it itself.
        const QByteArray head = socket->peek(64 * 1024);
        // Returning without reading keeps the buffer empty, so the next readyRead repeats this
        // check with more bytes to peek at.
        if (head.indexOf("\r\n\r\n") < 0) return;
        if (head.toLower().contains("\nupgrade: websocket")) {
            // Parses a temporary copy of the peeked bytes, so the request is recorded while the
            // socket still holds the whole handshake for the handler.
            Connection peeked{socket, head, false, false};
            Request request;
            if (tryParse(peeked, request)) {
                m_requests.append(request);
                Q_EMIT requestReceived(request);
            }
            m_connections.removeOne(connection);
            delete connection;
            // From here the handler has the socket to itself. With the slots still connected,
            // onReadyRead would swallow its frames and the disconnected slot would use the deleted
            // record.
            socket->disconnect(this);
            m_upgradeHandler(socket);
            return;
        }
    }
    connection->buffer += socket->readAll();
    Request request;
    if (!tryParse(*connection, request)) {
        return;
    }
    // Set before the signal and the answer, so later bytes are discarded and a disconnect from now
    // on counts as aborted until finished is set.
    connection->answering = true;
    m_requests.append(request);
    Q_EMIT requestReceived(request);
    answer(socket, request);
}

// Returns false while more bytes are needed, and parsing restarts from the beginning of the buffer
// next time. Headers are appended to out even on a false return, so every attempt needs a fresh
// Request.
bool FakeHttpServer::tryParse(Connection &connection, Request &out)
{
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return false;
    }
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    if (lines.isEmpty()) {
        return false;
    }
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2) {
        return false;
    }
    out.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const qsizetype q = target.indexOf('?');
    // Splits at '?' before decoding, so an encoded "%3F" stays in the path. "/a%20b?x=1" gives
    // path "/a b" and query "x=1".
    out.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    out.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            out.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    const qsizetype bodyStart = headerEnd + 4;
    const QByteArray available = connection.buffer.mid(bodyStart);
    if (out.header("transfer-encoding").toLower().contains("chunked")) {
        // Decode a chunked request body; wait for the terminating zero chunk.
        QByteArray body;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype lineEnd = available.indexOf("\r\n", pos);
            if (lineEnd < 0) {
                return false;
            }
            bool ok = false;
            // The size is hexadecimal, and anything after ';' is a chunk extension to drop.
            const qsizetype size = available.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok) {
                return false;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                break;
            }
            // The extra 2 is the CRLF after the data. For "5\r\nhello\r\n0\r\n\r\n", pos is 3
            // after the size line, 10 bytes are needed, and the next size line starts at 10.
            if (available.size() < pos + size + 2) {
                return false;
            }
            body += available.mid(pos, size);
            pos += size + 2;
        }
        out.body = body;
        return true;
    }
    // A missing header converts to 0, so a request without a length is complete as soon as its
    // headers are.
    const qsizetype length = out.header("content-length").toLongLong();
    if (available.size() < length) {
        return false;
    }
    out.body = available.left(length);
    return true;
}

FakeHttpServer::Response FakeHttpServer::responseFor(const Request &request) const
{
    // Walks backwards so that the newest matching route wins.
    for (qsizetype i = m_routes.size() - 1; i >= 0; --i) {
        const Route &r = m_routes.at(i);
        if ((r.method == "*" || r.method == request.method) && pathMatches(r.path, request.path)) {
            return r.handler(request);
        }
    }
    return m_fallback;
}

void FakeHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    // The handler runs at once, even for a delayed answer; only the writing waits. The request is
    // already recorded by then, so requestCount() includes it.
    const Response response = responseFor(request);
    if (response.hang) {
        return;
    }
    // The client may leave during the delay and the socket be deleted, which turns this pointer
    // null.
    QPointer<QTcpSocket> guard(socket);
    auto write = [this, guard, response] {
        if (guard) {
            writeResponse(guard, response);
        }
    };
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, this, write);
    } else {
        write();
    }
}

void FakeHttpServer::writeResponse(QTcpSocket *socket, const Response &response)
{
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const Header &h : response.headers) {
        head += h.name + ": " + h.value + "\r\n";
    }
    head += "Connection: close\r\n";
    if (response.pieces.isEmpty()) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        socket->write(head + response.body);
        // Must precede disconnectFromHost(), which can lead straight to the disconnected slot that
        // reads this flag and deletes the record.
        for (Connection *c : m_connections) {
            if (c->socket == socket) {
                c->finished = true;
            }
        }
        socket->disconnectFromHost();
        return;
    }
    // With neither chunked encoding nor a length, the closing connection marks the end of the
    // body.
    if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    head += "\r\n";
    socket->write(head);
    // Sends the headers now, so the client sees the status before the first piece's delay has
    // passed.
    socket->flush();
    writePieces(socket, response, 0);
}

// Writes one piece and calls itself with the next index, directly or from a timer, until the list
// is used up and the connection is closed.
void FakeHttpServer::writePieces(QTcpSocket *socket, const Response &response, int index)
{
    QPointer<QTcpSocket> guard(socket);
    if (index >= response.pieces.size()) {
        if (response.chunked) {
            socket->write("0\r\n\r\n");
        }
        for (Connection *c : m_connections) {
            if (c->socket == socket) {
                c->finished = true;
            }
        }
        socket->disconnectFromHost();
        return;
    }
    const Piece piece = response.pieces.at(index);
    auto writeOne = [this, guard, response, index, piece] {
        // Ends the chain when the client has gone; finished stays false, so the disconnect counts
        // as aborted.
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        // An empty piece in a chunked answer therefore only adds its delay. Sizes are written in
        // hexadecimal: 26 bytes are announced as "1a".
        if (response.chunked && !piece.data.isEmpty()) { // an empty chunk would end the body
            guard->write(QByteArray::number(piece.data.size(), 16) + "\r\n" + piece.data + "\r\n");
        } else if (!response.chunked) {
            guard->write(piece.data);
        }
        guard->flush();
        writePieces(guard, response, index + 1);
    };
    if (piece.delayMs > 0) {
        QTimer::singleShot(piece.delayMs, this, writeOne);
    } else {
        writeOne();
    }
}
