/*
 * Bridges two loopback servers. A phone's HTTP request is buffered until complete, checked against
 * the session and token from the host's own WebSocket URL, and sent to the host as a JSON message
 * under a new id. The host's frames with that id are gathered until an end or error frame, then
 * written to the phone as one response. One host is held at a time, the latest to connect. All of
 * it runs on socket signals, so it needs a running event loop, and listen() has to succeed before
 * the addresses are of use.
 */
#include "support/FakeRelay.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// The relay itself answers 401 and 503. Another status from the host, such as 404, gets the filler
// "Status", which does no harm because HTTP clients go by the number.
QByteArray relayReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void writeRelayResponse(QTcpSocket *socket, int status, const QList<std::pair<QString, QString>> &headers,
                        const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + relayReasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower().toLatin1();
        // These describe how the message is framed, and the line after the loop writes its own. A
        // passed-on "Transfer-Encoding: chunked", for one, would make the phone read the plain
        // body as chunks.
        if (lower == "content-length" || lower == "transfer-encoding" || lower == "connection") continue;
        out += name.toLatin1() + ": " + value.toUtf8() + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    // Qt closes only after the pending bytes are written, so the response is not cut off. The
    // socket then deletes itself through its disconnected signal.
    socket->disconnectFromHost();
}

} // namespace

FakeRelay::FakeRelay(QObject *parent) : QObject(parent)
{
    m_ws = new QWebSocketServer(QStringLiteral("fake-relay"), QWebSocketServer::NonSecureMode, this);
    m_http = new QTcpServer(this);
    connect(m_ws, &QWebSocketServer::newConnection, this, &FakeRelay::onHostConnection);
    connect(m_http, &QTcpServer::newConnection, this, &FakeRelay::onPhoneConnection);
}

FakeRelay::~FakeRelay()
{
    // Closing the WebSocket server only ends listening, so a connected host is dropped on its own.
    if (m_host) m_host->abort();
    m_ws->close();
    m_http->close();
}

bool FakeRelay::listen()
{
    // No port is given, so the system picks a free one for each server and tests running side by
    // side do not collide. If the first fails, the second is not tried.
    return m_ws->listen(QHostAddress::LocalHost) && m_http->listen(QHostAddress::LocalHost);
}

QString FakeRelay::wsUrl() const
{
    // The port reads 0 until listen() has succeeded.
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_ws->serverPort());
}

QString FakeRelay::phoneBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_http->serverPort());
}

bool FakeRelay::hostConnected() const
{
    // The pointer turns null only once the socket is deleted; the state check covers the time
    // between disconnecting and deletion.
    return m_host && m_host->state() == QAbstractSocket::ConnectedState;
}

void FakeRelay::onHostConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QWebSocket *socket = m_ws->nextPendingConnection()) {
        ++m_accepted;
        m_lastPath = socket->requestUrl().path();
        // Phones are checked against this query: a host at "/ws?session=abc&token=t1" admits
        // requests under "/s/abc" that carry the token t1. It stays in place after the host has
        // gone.
        m_lastQuery = QUrlQuery(socket->requestUrl());
        // The earlier host is dropped while the pointer still refers to it.
        if (m_host) m_host->abort();
        m_host = socket;
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            // With the hook set, onFrame() is not reached either, so phone requests over HTTP get
            // no response from here.
            if (hostTextHook) {
                hostTextHook(text);
                return;
            }
            // Parsing without exceptions gives a discarded value for bad text, which is wrapped so
            // that the test still finds it in `received`.
            OrderedJson message = OrderedJson::parse(text.toStdString(), nullptr, false);
            if (message.is_discarded()) message = OrderedJson{{"unreadable", text.toStdString()}};
            received.append(message);
            // The frame is stored and applied before the signal, so a slot that looks at
            // `received` or framesOf() already sees it.
            onFrame(message);
            Q_EMIT hostMessage();
        });
        // send() writes to `m_host`, so this has to come after the pointer is set.
        if (sendConnected) send(OrderedJson{{"type", "connected"}, {"label", "fake"}, {"deprecated", false}});
    }
}

void FakeRelay::send(const OrderedJson &message)
{
    sendText(QString::fromStdString(message.dump()));
}

void FakeRelay::sendText(const QString &text)
{
    // Without a host the text is dropped silently.
    if (m_host) m_host->sendTextMessage(text);
}

void FakeRelay::sendBinary(const QByteArray &bytes)
{
    if (m_host) m_host->sendBinaryMessage(bytes);
}

void FakeRelay::closeHost(int code)
{
    // Unlike abort(), this goes through the closing handshake, so the host gets to see the code.
    if (m_host) m_host->close(QWebSocketProtocol::CloseCode(code), QStringLiteral("closed by the test"));
}

QList<OrderedJson> FakeRelay::framesOf(const QString &id) const
{
    QList<OrderedJson> out;
    // A missing id reads as null and fails the string test, so frames without an id are passed
    // over.
    for (const OrderedJson &message : received)
        if (message.value("id", OrderedJson()).is_string() && message["id"].get<std::string>() == id.toStdString())
            out.append(message);
    return out;
}

void FakeRelay::onPhoneConnection()
{
    while (QTcpSocket *socket = m_http->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onPhoneData(socket); });
    }
}

void FakeRelay::onPhoneData(QTcpSocket *socket)
{
    // A request may arrive in pieces. Each piece is added to the socket's buffer and the head is
    // parsed again from its start until everything is there.
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    OrderedJson headers = OrderedJson::object();
    qsizetype length = 0;
    QString token;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") length = value.toLongLong();
        if (name == "x-parvel-token") token = QString::fromUtf8(value);
        // These belong to the phone's own connection and are not passed on; the token header is,
        // although it was read above.
        if (name == "host" || name == "connection" || name == "content-length") continue;
        headers[name.toStdString()] = value.toStdString();
    }
    // With a head of 100 bytes and Content-Length 20 this waits for 124 bytes, the 4 being the
    // blank line's "\r\n\r\n". No Content-Length counts as 0.
    if (buffer.size() < headEnd + 4 + length) return;
    // The body is copied out before the entry is removed, because `buffer` refers into that entry
    // and is not valid afterwards.
    const QByteArray body = buffer.mid(headEnd + 4, length);
    m_pending.remove(socket);
    const QString target = QString::fromLatin1(requestLine.value(1));
    const QString session = m_lastQuery.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded);
    const QString prefix = QStringLiteral("/s/") + session;
    // This comes before the token check, so without a host even a wrong token gets 503.
    if (!hostConnected()) {
        writeRelayResponse(socket, 503, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
                           R"({"error":"Host is not connected"})");
        return;
    }
    if (!target.startsWith(prefix) ||
        token != m_lastQuery.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)) {
        writeRelayResponse(socket, 401, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
                           R"({"error":"Invalid or missing authentication token"})");
        return;
    }
    QString path = target.mid(prefix.size());
    // "/s/abc/v1/x?y=1" leaves "/v1/x?y=1", but "/s/abc" leaves nothing and "/s/abc?y=1" leaves
    // "?y=1"; these become "/" and "/?y=1".
    if (path.isEmpty() || path.startsWith(QLatin1Char('?'))) path.prepend(QLatin1Char('/'));
    const QString id = QStringLiteral("phone-%1").arg(++m_phoneCounter);
    // Stored before the request goes out, so that the host's first frame finds it.
    m_exchanges.insert(id, PhoneExchange{socket, 0, {}, {}, false});
    OrderedJson message{{"type", "request"},
                        {"id", id.toStdString()},
                        {"method", requestLine.value(0).toStdString()},
                        {"path", path.toStdString()},
                        {"headers", headers}};
    // Base64 because a JSON string cannot carry arbitrary bytes; an empty body leaves both keys
    // out.
    if (!body.isEmpty()) {
        message["body"] = body.toBase64().toStdString();
        message["bodyEncoding"] = "base64";
    }
    send(message);
}

void FakeRelay::onFrame(const OrderedJson &frame)
{
    if (!frame.is_object() || !frame.contains("id") || !frame["id"].is_string()) return;
    const QString id = QString::fromStdString(frame["id"].get<std::string>());
    const auto it = m_exchanges.find(id);
    // Frames for requests the test sent itself, or for exchanges already finished, end here.
    if (it == m_exchanges.end()) return;
    const std::string type = frame.value("type", std::string());
    if (type == "response-start") {
        it->status = frame.value("status", 200);
        if (frame.contains("headers") && frame["headers"].is_object())
            for (auto header = frame["headers"].begin(); header != frame["headers"].end(); ++header)
                if (header->is_string())
                    it->headers.append(
                        {QString::fromStdString(header.key()), QString::fromStdString(header->get<std::string>())});
    } else if (type == "response-chunk") {
        const QByteArray data = QByteArray::fromStdString(frame.value("data", std::string()));
        // "aGk=" marked as base64 adds "hi"; without the mark the text is added as it stands.
        it->body += frame.value("encoding", std::string()) == "base64" ? QByteArray::fromBase64(data) : data;
    } else if (type == "response-end") {
        finishPhone(id);
    } else if (type == "response-error") {
        // An error replaces the headers and body gathered so far, so the phone gets the error JSON
        // alone, with 502 if the frame names no status.
        it->status = frame.value("status", 502);
        it->headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        it->body = QByteArray::fromStdString(OrderedJson{{"error", frame.value("error", std::string())}}.dump());
        finishPhone(id);
    }
}

void FakeRelay::finishPhone(const QString &id)
{
    // Taking the exchange out means it is answered once. The socket pointer is null if the phone
    // has gone and its socket is deleted.
    const PhoneExchange exchange = m_exchanges.take(id);
    if (exchange.socket) writeRelayResponse(exchange.socket, exchange.status, exchange.headers, exchange.body);
}
