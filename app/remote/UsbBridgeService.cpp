/*
 * Serves HTTP on a loopback port and passes requests on as lines of JSON over a second loopback
 * port, where the computer connects and answers. _handleHttpRequest reads the body, files an entry
 * in m_pending under a new id and sends the message; the response messages find that entry by id
 * and write to its connection. Whichever path removes the entry finishes the request, and later
 * messages for that id find nothing. m_macSocket is the single current peer, and the line buffer
 * belongs to it, so both are reset together.
 */
#include "remote/UsbBridgeService.h"

#include "remote/OwnUserTcpServer.h"
#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1Server.h"
#include "utils/DebugPrint.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <stdexcept>

using OrderedJson = nlohmann::ordered_json;

namespace
{

const QString kUsbNotAttached = QStringLiteral(
    "USB Mode is on but Parvel Connect is not attached. Plug your iPhone into the computer running Parvel.");

void usbPhoneLog(const QString &line)
{
    debugPrint(QStringLiteral("UsbBridgeService: ") + line);
}

QByteArray usbPhoneErrorBody(const QString &error)
{
    // By default dump throws on text that is not valid UTF-8; the replace handler substitutes the
    // bad bytes instead.
    return QByteArray::fromStdString(
        OrderedJson{{"error", error.toStdString()}}.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

const Http1Connection::Headers &usbPhoneJsonHeaders()
{
    static const Http1Connection::Headers headers{{"Content-Type", "application/json"}};
    return headers;
}

// The message's "id" as text: a string as it is, a number as its decimal.
std::optional<QString> usbPhoneMessageId(const OrderedJson &message)
{
    // Ids go out as strings, but a peer that answers with a number still matches: 7 and "7" give
    // the same key. Fractions and other types match no request.
    const auto it = message.find("id");
    if (it == message.end()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer() || it->is_number_unsigned()) return QString::fromStdString(it->dump());
    return std::nullopt;
}

// A string comes out without quotes, anything else as compact JSON, so true becomes "true".
QString usbPhoneText(const OrderedJson &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

int usbPhoneStatus(const OrderedJson &message, int fallback)
{
    const auto it = message.find("status");
    if (it == message.end() || !(it->is_number_integer() || it->is_number_unsigned())) return fallback;
    const long long status = it->get<long long>();
    // The range test comes before the cast, so a huge number cannot wrap into a valid status; 99
    // and 1000 both give the fallback.
    return status >= 100 && status <= 999 ? int(status) : fallback;
}

// Framing is the proxy's own: the computer's length and coding headers would lie about it.
bool isUsbPhoneFramingHeader(const QByteArray &lowerName)
{
    return lowerName == "content-length" || lowerName == "transfer-encoding" || lowerName == "connection" ||
           lowerName == "keep-alive" || lowerName == "content-encoding";
}

} // namespace

UsbBridgeService &UsbBridgeService::instance()
{
    // The instance is never deleted, so its destructor does not run during static teardown, when
    // the application object may be gone.
    static auto *service = new UsbBridgeService();
    return *service;
}

UsbBridgeService::UsbBridgeService(QObject *parent) : QObject(parent) {}

UsbBridgeService::~UsbBridgeService()
{
    // Emptied without answers, unlike in stop(). A connection that reports its end while the
    // listeners close then finds no entry and sends no cancel.
    m_pending.clear();
    if (m_macSocket) {
        // abort() emits disconnected; with the signals cut first, the handler does not run on an
        // object that is being destroyed.
        m_macSocket->disconnect(this);
        m_macSocket->abort();
        delete m_macSocket;
    }
    _closeListeners();
}

quint16 UsbBridgeService::httpPort() const
{
    // The port really in use, also when the system chose it; 0 while there is no server.
    return m_httpServer && m_httpServer->tcpServer() ? m_httpServer->tcpServer()->serverPort() : 0;
}

quint16 UsbBridgeService::controlPort() const
{
    return m_controlServer ? m_controlServer->serverPort() : 0;
}

bool UsbBridgeService::isGenerationPath(const QString &path)
{
    // The suffix tests allow a prefix such as "/v1". The path must come without its query, as
    // Pending stores it, or an ending would not match.
    return path.endsWith(QLatin1String("/chat/completions")) || path.endsWith(QLatin1String("/completions")) ||
           path.endsWith(QLatin1String("/responses")) || path == QLatin1String("/api/v1/chat") ||
           path == QLatin1String("/api/chat") || path == QLatin1String("/api/generate");
}

OrderedJson UsbBridgeService::requestMessage(const QString &id, const QByteArray &method, const QByteArray &target,
                                             const QList<std::pair<QByteArray, QByteArray>> &headers,
                                             const QByteArray &body, const QString &token)
{
    OrderedJson headerMap = OrderedJson::object();
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower();
        // Host names this bridge, and the length no longer holds once the body travels as JSON
        // text.
        if (lower == "host" || lower == "content-length") continue;
        // The pairing's token is this bridge's to give, not the app's.
        if (!token.isEmpty() && lower == "x-parvel-token") continue;
        const std::string key = lower.toStdString();
        const std::string text = QString::fromUtf8(value).toStdString();
        // A JSON object holds a key once, so repeated headers are joined in order of arrival:
        // "Accept: a" and "accept: b" become "a,b".
        if (headerMap.contains(key))
            headerMap[key] = headerMap[key].get<std::string>() + "," + text;
        else
            headerMap[key] = text;
    }
    // Without a token from the bridge, a header of this name sent by the app has passed through
    // the loop unchanged.
    if (!token.isEmpty()) headerMap["x-parvel-token"] = token.toStdString();
    OrderedJson message{{"type", "request"},
                        {"id", id.toStdString()},
                        {"method", method.toStdString()},
                        {"path", QString::fromLatin1(target).toStdString()},
                        {"headers", std::move(headerMap)}};
    // Stateless makes a sequence cut off at the end of the body an error instead of keeping it for
    // a next call. A body ending in a lone 0xC3 byte therefore goes out as Base64.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(body);
    if (strict.hasError()) {
        // Replacement characters would corrupt an upload (a picture, a sound);
        // every host reads a Base64 body.
        message["body"] = body.toBase64().toStdString();
        message["bodyEncoding"] = "base64";
    } else {
        message["body"] = text.toStdString();
    }
    return message;
}

QCoro::Task<void> UsbBridgeService::start()
{
    // A second call while the bridge runs or is starting returns without an error.
    if (m_running || m_starting) co_return;
    m_starting = true;
    auto *http = new OwnUserTcpServer(QStringLiteral("UsbBridgeService: "));
    auto *control = new OwnUserTcpServer(QStringLiteral("UsbBridgeService: "), this);
    QString failure;
    // The control port is tried only after the HTTP port was obtained, so failure names the first
    // port that could not be opened.
    if (!http->listen(QHostAddress::LocalHost, m_httpPortWanted))
        failure = QStringLiteral("port %1: %2").arg(m_httpPortWanted).arg(http->errorString());
    else if (!control->listen(QHostAddress::LocalHost, m_controlPortWanted))
        failure = QStringLiteral("port %1: %2").arg(m_controlPortWanted).arg(control->errorString());
    // The request handler is kept by the HTTP server, so it asks through this pointer whether the
    // service still exists.
    const QPointer<UsbBridgeService> guard(this);
    // Both servers are stored even when listening failed, because stop() closes and deletes what
    // the members hold.
    m_httpServer = new Http1Server(
        http,
        [guard](Http1Connection *connection) {
            if (guard) guard->_handleHttpRequest(connection);
        },
        this);
    m_controlServer = control;
    if (!failure.isEmpty()) {
        usbPhoneLog(QStringLiteral("failed to start: ") + failure);
        // stop() runs before the throw so that the members are null again for a later start.
        // m_starting stays set meanwhile, which turns away a start() called by a receiver of
        // connectionChanged.
        co_await stop();
        m_starting = false;
        throw std::runtime_error(failure.toStdString());
    }
    connect(control, &QTcpServer::newConnection, this, &UsbBridgeService::_handleControlConnection);
    connect(control, &QTcpServer::acceptError, this, [control](QAbstractSocket::SocketError) {
        usbPhoneLog(QStringLiteral("control listen error: ") + control->errorString());
    });
    connect(http, &QTcpServer::acceptError, this, [http](QAbstractSocket::SocketError) {
        usbPhoneLog(QStringLiteral("HTTP listen error: ") + http->errorString());
    });
    m_running = true;
    m_starting = false;
    usbPhoneLog(QStringLiteral("started (HTTP %1, control %2)").arg(httpPort()).arg(controlPort()));
}

QCoro::Task<void> UsbBridgeService::stop()
{
    m_running = false;
    // Waiting requests hear why before their connections go.
    _failAllPending(QStringLiteral("USB bridge stopped"));
    _closeListeners();
    if (QTcpSocket *mac = m_macSocket) {
        // The member is cleared and the signals are cut before abort(), or the disconnected
        // handler would do the same work and emit a second time.
        m_macSocket = nullptr;
        mac->disconnect(this);
        mac->abort();
        // Deleted later because stop() may be running inside one of this socket's own signals.
        mac->deleteLater();
    }
    // The rest of a half-received line would otherwise be joined to the first line of the next
    // peer.
    m_lineBuffer.clear();
    m_lineScanned = 0;
    m_macName.reset();
    // Emitted even if no peer was connected, also after a failed start, so receivers must cope
    // with a repeated false.
    Q_EMIT connectionChanged(false);
    co_return;
}

void UsbBridgeService::_closeListeners()
{
    // The null tests make a second call harmless: the destructor may come here after stop() has
    // already closed both.
    if (m_httpServer) {
        m_httpServer->closeAll();
        m_httpServer->deleteLater();
        m_httpServer = nullptr;
    }
    if (m_controlServer) {
        m_controlServer->close();
        m_controlServer->deleteLater();
        m_controlServer = nullptr;
    }
}

// ---- HTTP proxy ----

QCoro::Task<void> UsbBridgeService::_handleHttpRequest(QPointer<Http1Connection> connection)
{
    if (!connection) co_return;
    // Refused before the body is read, so no upload is taken in while there is nobody to pass it
    // to.
    if (!m_macSocket) {
        connection->respond(503, usbPhoneJsonHeaders(), usbPhoneErrorBody(kUsbNotAttached));
        connection->requestDone();
        co_return;
    }
    // The service and the connection can both be destroyed while the body arrives, so neither may
    // be touched after the co_await before this test.
    const QPointer<UsbBridgeService> self(this);
    const Http1Connection::Body body = co_await connection->readBody(kMaxBodyBytes);
    if (!self || !connection) co_return;
    // Too large and malformed get an answer; any other failed outcome ends with requestDone alone.
    if (body.outcome != Http1Connection::Body::Outcome::ok) {
        if (body.outcome == Http1Connection::Body::Outcome::tooLarge)
            connection->respond(413, usbPhoneJsonHeaders(), usbPhoneErrorBody(QStringLiteral("Upload is too large.")));
        else if (body.outcome == Http1Connection::Body::Outcome::malformed)
            connection->respond(400, usbPhoneJsonHeaders(),
                                usbPhoneErrorBody(QStringLiteral("Malformed request body.")));
        connection->requestDone();
        co_return;
    }
    // The computer may have gone while the body came in.
    if (!m_macSocket) {
        connection->respond(503, usbPhoneJsonHeaders(), usbPhoneErrorBody(kUsbNotAttached));
        connection->requestDone();
        co_return;
    }
    // stop() does not reset the counter, so a late answer to an old request cannot hit the id of a
    // new one.
    const QString id = QString::number(++m_requestCounter);
    const Http1RequestHead &head = connection->head();
    const qsizetype question = head.target.indexOf('?');
    // The query is cut only for the stored path that cancelGenerations tests; the computer
    // receives the full target.
    const QString path = QString::fromLatin1(question >= 0 ? head.target.left(question) : head.target);
    m_pending.insert(id, Pending{connection, path, false});
    // If the app hangs up before the answer has ended, the computer is told to cancel. After a
    // finished request the entry is gone and _abandon does nothing.
    connect(connection, &Http1Connection::gone, this, [this, id, connection] {
        _abandon(id);
        if (connection) connection->requestDone();
    });
    // The token is fetched anew for each request, so a changed pairing applies from the next one
    // on.
    _send(requestMessage(id, head.method, head.target, head.headers, body.bytes,
                         m_tokenProvider ? m_tokenProvider() : QString()));
}

// ---- Control connection ----

void UsbBridgeService::_handleControlConnection()
{
    // One signal can stand for several waiting sockets, and the last one taken stays as the peer.
    // The server is read again each round because a receiver of connectionChanged may have stopped
    // the bridge.
    while (QTcpSocket *socket = m_controlServer ? m_controlServer->nextPendingConnection() : nullptr) {
        if (QTcpSocket *old = m_macSocket) {
            // The replaced connection's end changes nothing any more.
            old->disconnect(this);
            old->abort();
            old->deleteLater();
        }
        socket->setParent(this);
        m_macSocket = socket;
        m_lineBuffer.clear();
        m_lineScanned = 0;
        Q_EMIT connectionChanged(true);
        usbPhoneLog(QStringLiteral("control peer connected from %1:%2")
                        .arg(socket->peerAddress().toString())
                        .arg(socket->peerPort()));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _readControl(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError) {
            usbPhoneLog(QStringLiteral("control socket error: ") + socket->errorString());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            usbPhoneLog(QStringLiteral("control peer disconnected"));
            socket->deleteLater();
            // A socket that is no longer the current one must not clear the state of its
            // successor.
            if (m_macSocket != socket) return;
            // Cleared before the waiting requests are failed: new requests now get a 503 and _send
            // drops its messages.
            m_macSocket = nullptr;
            m_macName.reset();
            m_lineBuffer.clear();
            m_lineScanned = 0;
            _failAllPending(QStringLiteral("Computer disconnected"));
            Q_EMIT connectionChanged(false);
        });
    }
}

void UsbBridgeService::_readControl(QTcpSocket *socket)
{
    if (socket != m_macSocket) return;
    m_lineBuffer += socket->readAll();
    // start marks the current line, from the place where the search goes on. If the buffer holds
    // {"a":1}, a line feed and {"b", one line is handled, start becomes 8, four bytes remain and
    // the next read searches from index 4.
    qsizetype start = 0;
    qsizetype newline = 0;
    // What was scanned before holds no line feed: a long line is scanned once.
    qsizetype from = m_lineScanned;
    while ((newline = m_lineBuffer.indexOf('\n', from)) >= 0) {
        const QByteArray line = m_lineBuffer.mid(start, newline - start);
        start = newline + 1;
        from = start;
        if (line.trimmed().isEmpty()) continue;
        OrderedJson message;
        QString error;
        try {
            // parse throws on bad JSON. The line is then logged and skipped, and the lines after
            // it are still read.
            message = OrderedJson::parse(line.constData(), line.constData() + line.size());
            if (!message.is_object()) error = QStringLiteral("not an object");
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!error.isEmpty()) {
            usbPhoneLog(QStringLiteral("bad control frame: ") + error);
            continue;
        }
        _handleControlMessage(message);
        // A handler may have ended this connection (stop, a replaced socket).
        if (socket != m_macSocket) return;
    }
    // Reached only while this socket is still the peer. After a stop or a replacement the buffer
    // has been reset, and start would no longer fit it. Cutting once per read avoids moving the
    // rest for every line.
    m_lineBuffer.remove(0, start);
    m_lineScanned = m_lineBuffer.size();
    // A line that never ends must not grow without bound.
    if (m_lineBuffer.size() > m_maxLineBytes) {
        usbPhoneLog(QStringLiteral("a control line is too long; closing the connection"));
        // The complete lines are already taken out, so the limit applies to the unfinished rest
        // and not to the size of one read.
        m_lineBuffer.clear();
        m_lineScanned = 0;
        // abort() emits disconnected, whose handler forgets the peer and fails the waiting
        // requests.
        socket->abort();
    }
}

void UsbBridgeService::_handleControlMessage(const OrderedJson &message)
{
    const auto typeIt = message.find("type");
    // A missing type or one that is not text becomes an empty string and ends in the unknown
    // branch.
    const std::string type =
        typeIt != message.end() && typeIt->is_string() ? typeIt->get<std::string>() : std::string();
    // This only records the peer's name; requests are passed on without waiting for it.
    if (type == "hello") {
        const auto server = message.find("server");
        m_macName = server != message.end() && server->is_string() ? QString::fromStdString(server->get<std::string>())
                                                                   : QStringLiteral("Parvel Connect");
        const auto version = message.find("version");
        usbPhoneLog(QStringLiteral("hello from ") + *m_macName + QStringLiteral(" v") +
                    (version != message.end() ? usbPhoneText(*version) : QString()));
    } else if (type == "pong") {
    } else if (type == "response-start") {
        _onResponseStart(message);
    } else if (type == "response-chunk") {
        _onResponseChunk(message);
    } else if (type == "response-end") {
        _onResponseEnd(message);
    } else if (type == "response-error") {
        _onResponseError(message);
    } else {
        usbPhoneLog(QStringLiteral("unknown control msg type: ") + QString::fromStdString(type));
    }
}

void UsbBridgeService::_onResponseStart(const OrderedJson &message)
{
    const std::optional<QString> id = usbPhoneMessageId(message);
    // An unknown id belongs to a request that was abandoned or has already ended, so its late
    // messages are dropped.
    if (!id || !m_pending.contains(*id)) return;
    Pending &pending = m_pending[*id];
    // The status and headers can go out only once, so a repeated start is ignored.
    if (pending.started) return;
    Http1Connection::Headers headers;
    const auto map = message.find("headers");
    if (map != message.end() && map->is_object()) {
        for (const auto &[name, value] : map->items()) {
            const QByteArray key = QByteArray::fromStdString(name);
            if (key.isEmpty() || isUsbPhoneFramingHeader(key.toLower())) continue;
            headers.append({key, usbPhoneText(value).toUtf8()});
        }
    }
    // From here on an error breaks the connection off, since a status can no longer be sent.
    pending.started = true;
    if (pending.response) pending.response->startStream(usbPhoneStatus(message, 200), headers);
}

void UsbBridgeService::_onResponseChunk(const OrderedJson &message)
{
    const std::optional<QString> id = usbPhoneMessageId(message);
    if (!id || !m_pending.contains(*id)) return;
    const Pending &pending = m_pending[*id];
    const auto data = message.find("data");
    // A chunk before the start has no open stream to go to and is dropped.
    if (!pending.started || data == message.end()) return;
    if (!pending.response || pending.response->isGone()) {
        usbPhoneLog(QStringLiteral("chunk write failed: the connection is closed"));
        // This tells the computer to stop producing. It also removes the entry that pending refers
        // to, so pending must not be used afterwards.
        _abandon(*id);
        return;
    }
    const auto encoding = message.find("encoding");
    // Without this mark the data is plain text and is written as UTF-8.
    const bool base64 = encoding != message.end() && encoding->is_string() && *encoding == "base64";
    const QByteArray text = usbPhoneText(*data).toUtf8();
    pending.response->writeChunk(base64 ? QByteArray::fromBase64(text) : text);
}

void UsbBridgeService::_onResponseEnd(const OrderedJson &message)
{
    const std::optional<QString> id = usbPhoneMessageId(message);
    if (!id || !m_pending.contains(*id)) return;
    // The entry is copied and removed before the connection is ended, so a gone signal that
    // follows finds nothing and sends no cancel.
    const Pending pending = m_pending.take(*id);
    if (!pending.response) return;
    // An end without a start answers 200 with no headers and an empty body.
    if (pending.started)
        pending.response->endStream();
    else
        pending.response->respond(200, {}, {});
    pending.response->requestDone();
}

void UsbBridgeService::_onResponseError(const OrderedJson &message)
{
    const std::optional<QString> id = usbPhoneMessageId(message);
    if (!id || !m_pending.contains(*id)) return;
    const Pending pending = m_pending.take(*id);
    if (!pending.response) return;
    if (pending.started) {
        // Status and headers went out already: the body breaks off, so the
        // app sees a failure, not a short success.
        pending.response->abort();
    } else {
        const auto error = message.find("error");
        // A text error is passed on as it is and an object as its JSON; null or a missing error
        // gives the fixed sentence.
        const QString text =
            error != message.end() && !error->is_null() ? usbPhoneText(*error) : QStringLiteral("USB bridge error");
        // The computer's own status is used when it lies within 100 to 999, otherwise 502.
        pending.response->respond(usbPhoneStatus(message, 502), usbPhoneJsonHeaders(), usbPhoneErrorBody(text));
    }
    pending.response->requestDone();
}

void UsbBridgeService::_abandon(const QString &id)
{
    // remove() reports whether the entry was still there, so a request is cancelled at most once,
    // and not at all after it was answered.
    if (!m_pending.remove(id)) return;
    usbPhoneLog(QStringLiteral("request ") + id + QStringLiteral(" abandoned, cancelling on Mac"));
    _send(OrderedJson{{"type", "cancel"}, {"id", id.toStdString()}});
}

void UsbBridgeService::_send(const OrderedJson &message)
{
    // Without a peer the message is dropped, not kept for the next one.
    if (!m_macSocket) return;
    // The line feed ends the frame. dump escapes line feeds inside strings, so a message cannot
    // spread over two lines.
    const QByteArray line =
        QByteArray::fromStdString(message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) + '\n';
    if (m_macSocket->write(line) != line.size())
        usbPhoneLog(QStringLiteral("control send failed: ") + m_macSocket->errorString());
}

void UsbBridgeService::_failAllPending(const QString &reason)
{
    // The map is emptied before any connection is touched: gone handlers that fire in the loop
    // find no entries and cannot change the map being walked.
    const QHash<QString, Pending> pending = std::exchange(m_pending, {});
    for (const Pending &request : pending) {
        if (!request.response) continue;
        // Only an answer whose status has not gone out can still become a 503; the others are
        // broken off.
        if (!request.started && !request.response->responseStarted())
            request.response->respond(503, usbPhoneJsonHeaders(), usbPhoneErrorBody(reason));
        else
            request.response->abort();
        request.response->requestDone();
    }
}

void UsbBridgeService::cancelGenerations()
{
    // The ids are collected first because _abandon removes entries, which would invalidate the
    // iterator.
    QStringList ids;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (isGenerationPath(it->path)) ids.append(it.key());
    for (const QString &id : ids) {
        // Both values are copied before _abandon removes the entry that holds them.
        const QPointer<Http1Connection> response = m_pending.value(id).response;
        const bool started = m_pending.value(id).started;
        _abandon(id);
        if (!response) continue;
        // The app stopped this reply itself: what came so far ends it.
        if (started)
            response->endStream();
        else
            response->abort();
        response->requestDone();
    }
}
