/*
 * Drives one connection through m_state: open() enters Connecting, a valid server answer
 * Connected, a close frame in either direction Closing, and _finish() or abort() Unconnected.
 * Received bytes go from _onReadyRead() through the handshake check to _feed(), which turns them
 * into signals or control replies; outgoing frames leave through _sendFrame(). Errors meet in
 * _fail(), which emits errorOccurred() and then lets _finish() emit disconnected(). A handler may
 * delete this object or drop the socket during a signal, so code that goes on after an emit checks
 * for that first.
 */
#include "desktop/homehost/relay/RelayWebSocket.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>

using WebSocketFrames::Opcode;

namespace
{

// Upper bound of m_frames: when this many buffers are all still queued, _frameBuffer() drops one
// before it adds another.
constexpr int kRelayPooledFrames = 4;

// The protocol wants an unpredictable key for each client frame, so this is called per frame and
// draws from the system's generator.
WebSocketFrames::MaskKey relayMaskKey()
{
    const quint32 value = QRandomGenerator::system()->generate();
    WebSocketFrames::MaskKey key;
    std::memcpy(key.data(), &value, 4);
    return key;
}

// The value of header `name` (lower case) in a response head, or nothing.
std::optional<QByteArray> relayHeader(const QList<QByteArray> &lines, const QByteArray &name)
{
    // Index 0 is the status line. Lines were split at '\n' only, so trimmed() also removes the
    // '\r': "Upgrade: websocket\r" yields "websocket". The first header of that name wins.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == name) return lines[i].mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

// Looks for one entry of a comma-separated header value, ignoring case: "keep-alive, Upgrade"
// contains "upgrade". `token` must be given in lower case.
bool relayHasToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().toLower() == token) return true;
    return false;
}

} // namespace

RelayWebSocket::RelayWebSocket(QObject *parent) : QObject(parent)
{
    m_closeWait.setSingleShot(true);
    connect(&m_closeWait, &QTimer::timeout, this, [this] {
        // Dropping the socket can already run _finish() through its disconnected signal; the call
        // after it then finds the state Unconnected and returns, so disconnected() is still
        // emitted once.
        if (m_socket) m_socket->abort();
        _finish();
    });
}

RelayWebSocket::~RelayWebSocket()
{
    // Cuts the socket's signals first, so none of them reaches an object that is being destroyed.
    abort();
}

QByteArray RelayWebSocket::resourceOf(const QUrl &url)
{
    QByteArray resource = url.path(QUrl::FullyEncoded).toLatin1();
    if (resource.isEmpty()) resource = "/";
    if (url.hasQuery()) resource += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return resource;
}

QByteArray RelayWebSocket::acceptFor(const QByteArray &key)
{
    // The key goes in as its Base64 text, not decoded. The 20-byte digest becomes 28 characters.
    const QByteArray text = key + QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
}

qint64 RelayWebSocket::bytesToWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void RelayWebSocket::open(const QUrl &url)
{
    // A connection still open is dropped without a signal, then the per-connection state is reset
    // so that nothing of it, such as a half-read frame, reaches the new one.
    abort();
    m_url = url;
    m_state = QAbstractSocket::ConnectingState;
    m_handshakeDone = false;
    m_handshake.clear();
    m_reader.emplace(false, kMaxMessageBytes);
    m_closeSent = false;
    m_closeReceived = false;
    m_closeCode = WebSocketFrames::kCloseAbnormal;
    m_error.clear();
    const bool secure = url.scheme() == QLatin1String("wss");
    QTcpSocket *socket = nullptr;
    if (secure) {
        auto *ssl = new QSslSocket(this);
        if (m_sslConfiguration) ssl->setSslConfiguration(*m_sslConfiguration);
        // Waits for encrypted() rather than connected(): the request line carries the URL's query
        // and must not leave before TLS is up.
        connect(ssl, &QSslSocket::encrypted, this, &RelayWebSocket::_sendHandshake);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &RelayWebSocket::_sendHandshake);
    }
    m_socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, &RelayWebSocket::_onReadyRead);
    // Before the handshake is done, a peer that hangs up is still reported as an error.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The peer ending the connection is its end, not a fault.
        if (error == QAbstractSocket::RemoteHostClosedError && m_handshakeDone) return;
        if (m_socket) _fail(m_socket->errorString(), std::nullopt);
    });
    connect(socket, &QTcpSocket::disconnected, this, &RelayWebSocket::_onSocketEnded);
    if (!secure && url.scheme() != QLatin1String("ws")) {
        // Reported once the caller is listening, as a socket's failures are.
        QTimer::singleShot(0, this, [this, socket] {
            // If abort() or another open() came first, m_socket no longer matches and this late
            // failure is dropped. The captured pointer is only compared.
            if (m_socket == socket) _fail(QStringLiteral("not a WebSocket address"), std::nullopt);
        });
        return;
    }
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        ssl->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

void RelayWebSocket::_sendHandshake()
{
    if (!m_socket) return;
    // Small frames (a streamed event) go out at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    quint32 nonce[4];
    // Sixteen random bytes make the 24-character key. It stays in m_key because _readHandshake()
    // checks the server's answer against it.
    QRandomGenerator::system()->fillRange(nonce);
    m_key = QByteArray(reinterpret_cast<const char *>(nonce), sizeof nonce).toBase64();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets, but the Host header needs them: "::1" becomes
    // "[::1]", so a port can follow unambiguously.
    if (host.contains(':')) host = '[' + host + ']';
    if (m_url.port() != -1) host += ':' + QByteArray::number(m_url.port());
    m_socket->write("GET " + resourceOf(m_url) + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                    "\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

// Returns false both when the answer is still incomplete and when it was refused; in the second
// case _fail() has already run. On success `rest` holds the bytes behind the head.
bool RelayWebSocket::_readHandshake(QByteArray &rest)
{
    const qsizetype end = m_handshake.indexOf("\r\n\r\n");
    if (end < 0) {
        // Checked only while the blank line is missing, so a server that never ends its head
        // cannot grow the buffer without limit.
        if (m_handshake.size() > kMaxHandshakeBytes) _fail(QStringLiteral("handshake answer too long"), std::nullopt);
        return false;
    }
    // The server may send its first frames right behind the head, in the same read; these bytes
    // must go on to the frame reader.
    rest = m_handshake.mid(end + 4);
    const QList<QByteArray> lines = m_handshake.left(end).split('\n');
    m_handshake.clear();
    // "HTTP/1.1 101 Switching Protocols" splits so that entry 1 is "101". value() gives an empty
    // text where a malformed line has no such entry.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.1") || status[1] != "101") {
        _fail(QStringLiteral("the server refused the WebSocket (%1)").arg(QString::fromLatin1(status.value(1))),
              std::nullopt);
        return false;
    }
    const bool upgraded = relayHeader(lines, "upgrade").value_or(QByteArray()).toLower() == "websocket" &&
                          relayHasToken(relayHeader(lines, "connection").value_or(QByteArray()), "upgrade");
    // A missing accept header is an empty optional and never equals the expected value. The
    // comparison keeps case because Base64 is case-sensitive.
    if (!upgraded || relayHeader(lines, "sec-websocket-accept") != acceptFor(m_key)) {
        _fail(QStringLiteral("the server's WebSocket handshake is not valid"), std::nullopt);
        return false;
    }
    // Nothing was asked for beyond plain frames.
    if (relayHeader(lines, "sec-websocket-extensions") || relayHeader(lines, "sec-websocket-protocol")) {
        _fail(QStringLiteral("the server chose an extension or protocol that was not offered"), std::nullopt);
        return false;
    }
    // Set before connected() is emitted, so a handler of that signal can already send.
    m_handshakeDone = true;
    m_state = QAbstractSocket::ConnectedState;
    return true;
}

void RelayWebSocket::_onReadyRead()
{
    if (!m_socket) return;
    QByteArray bytes = m_socket->readAll();
    if (!m_handshakeDone) {
        m_handshake += bytes;
        // `bytes` is passed as the output too: afterwards it holds only what followed the head,
        // not what was read.
        if (!_readHandshake(bytes)) return;
        const QPointer<RelayWebSocket> self(this);
        Q_EMIT connected();
        if (!self || !m_socket) return;
    }
    if (!bytes.isEmpty()) _feed(bytes);
}

void RelayWebSocket::_feed(const QByteArray &bytes)
{
    // Nothing after a close frame counts. _fail() sets the same flag to stop further input.
    if (!m_reader || m_closeReceived) return;
    QList<WebSocketFrames::Reader::Message> messages;
    const bool ok = m_reader->feed(bytes, messages);
    const QPointer<RelayWebSocket> self(this);
    // Messages the reader handed back are delivered even if it then met an error; that error is
    // reported after the loop.
    for (WebSocketFrames::Reader::Message &message : messages) {
        if (!self || !m_socket || m_closeReceived) return;
        switch (message.opcode) {
        case Opcode::text:
            // Once close() has moved the state to Closing, data still arriving is read but no
            // longer handed over.
            if (m_state == QAbstractSocket::ConnectedState) Q_EMIT textMessageReceived(message.payload);
            break;
        case Opcode::binary:
            if (m_state == QAbstractSocket::ConnectedState) Q_EMIT binaryMessageReceived(message.payload);
            break;
        case Opcode::ping:
            if (!m_closeSent) _sendControl(Opcode::pong, message.payload);
            break;
        case Opcode::close:
            m_closeReceived = true;
            // The code is the first two payload bytes in network order: 0x03 0xE8 is 1000.
            m_closeCode = message.payload.size() >= 2 ? qFromBigEndian<quint16>(message.payload.constData()) : 1005;
            // Answered with the peer's own code, as the protocol asks.
            if (!m_closeSent)
                _sendControl(Opcode::close,
                             WebSocketFrames::closePayload(message.payload.size() >= 2 ? quint16(m_closeCode)
                                                                                       : WebSocketFrames::kCloseNormal,
                                                           {}));
            m_closeSent = true;
            m_state = QAbstractSocket::ClosingState;
            // Lets the queued close frame go out before the connection ends; _onSocketEnded() then
            // finishes.
            m_socket->disconnectFromHost();
            return;
        default:
            break;
        }
    }
    if (!ok && self && m_socket) _fail(QString::fromLatin1(m_reader->failureText()), m_reader->failureCode());
}

bool RelayWebSocket::sendText(QByteArrayView utf8)
{
    // The view is read before this returns, so the caller's bytes need not live longer than the
    // call.
    return sendText(utf8.size(), [utf8](char *out) {
        if (!utf8.isEmpty()) std::memcpy(out, utf8.data(), std::size_t(utf8.size()));
    });
}

bool RelayWebSocket::sendText(qsizetype size, const std::function<void(char *)> &write)
{
    if (m_state != QAbstractSocket::ConnectedState || m_closeSent) return false;
    return _sendFrame(Opcode::text, size, write);
}

// The returned reference points into m_frames and holds until the next call, which may change the
// list.
QByteArray &RelayWebSocket::_frameBuffer(qsizetype size)
{
    // A buffer the socket has let go of, best one already large enough.
    qsizetype best = -1;
    for (qsizetype i = 0; i < m_frames.size(); ++i) {
        // The socket shares the buffer while it is queued, so a buffer with no other owner is
        // free. For 3000 bytes and free capacities of 100, 5000 and 9000, the 5000 one is taken:
        // the first that fits.
        if (!m_frames[i].isDetached()) continue;
        if (best < 0 || (m_frames[i].capacity() >= size && m_frames[best].capacity() < size)) best = i;
    }
    if (best < 0) {
        // All still queued in the socket: one more (the oldest leaves the pool).
        if (m_frames.size() >= kRelayPooledFrames) m_frames.removeFirst();
        m_frames.append(QByteArray(size, Qt::Uninitialized));
        best = m_frames.size() - 1;
    }
    m_frames[best].resize(size);
    return m_frames[best];
}

bool RelayWebSocket::_sendFrame(Opcode opcode, qsizetype size, const std::function<void(char *)> &write)
{
    // Asks the TCP socket, not m_state; the callers decide whether the protocol state allows a
    // frame.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) return false;
    const WebSocketFrames::MaskKey key = relayMaskKey();
    const qsizetype head = WebSocketFrames::headSize(size, true);
    QByteArray &frame = _frameBuffer(head + size);
    WebSocketFrames::writeHead(frame.data(), opcode, size, key);
    // The payload must be in place before it is masked. For a 5-byte text the head takes 6 bytes,
    // so the payload starts at offset 6 and the frame is 11 bytes long.
    write(frame.data() + head);
    WebSocketFrames::mask(frame.data() + head, size, key);
    // The socket keeps this buffer itself (no copy) until it is sent.
    return m_socket->write(frame) == frame.size();
}

bool RelayWebSocket::_sendControl(Opcode opcode, const QByteArray &payload)
{
    return _sendFrame(opcode, payload.size(), [&payload](char *out) {
        if (!payload.isEmpty()) std::memcpy(out, payload.constData(), std::size_t(payload.size()));
    });
}

void RelayWebSocket::close(quint16 code)
{
    if (m_state != QAbstractSocket::ConnectedState || !m_socket) {
        // Read before abort() resets the state. A connection still in its handshake, or already
        // closing, is dropped at once, and since abort() is silent the signal is emitted here.
        const bool wasOpen = m_state != QAbstractSocket::UnconnectedState;
        abort();
        if (wasOpen) Q_EMIT disconnected();
        return;
    }
    _sendControl(Opcode::close, WebSocketFrames::closePayload(code, {}));
    m_closeSent = true;
    m_state = QAbstractSocket::ClosingState;
    // The socket stays open for the peer's close frame, which _feed() handles; the timer ends the
    // wait if none comes.
    m_closeWait.start(kCloseWaitMs);
}

void RelayWebSocket::_fail(const QString &error, std::optional<quint16> closeCode)
{
    if (m_state == QAbstractSocket::UnconnectedState) return;
    m_error = error;
    // Only failures with a protocol code send a close frame; the others, such as network errors,
    // drop the socket.
    if (closeCode && m_socket && !m_closeSent && m_socket->state() == QAbstractSocket::ConnectedState) {
        _sendControl(Opcode::close, WebSocketFrames::closePayload(*closeCode, {}));
        m_closeSent = true;
    }
    m_closeReceived = true;
    const QPointer<RelayWebSocket> self(this);
    Q_EMIT errorOccurred(error);
    if (!self || m_state == QAbstractSocket::UnconnectedState) return;
    if (m_socket) {
        // Without this, ending the socket would call back into _onSocketEnded() before the close
        // frame is flushed and _finish() runs.
        m_socket->disconnect(this);
        if (closeCode) {
            m_socket->flush();
            m_socket->disconnectFromHost();
        } else
            m_socket->abort();
    }
    _finish();
}

void RelayWebSocket::_onSocketEnded()
{
    if (m_state == QAbstractSocket::UnconnectedState) return;
    if (!m_handshakeDone) {
        _fail(QStringLiteral("the connection ended during the WebSocket handshake"), std::nullopt);
        return;
    }
    _finish();
}

void RelayWebSocket::_finish()
{
    // Several paths can lead here for one connection; the state makes the later ones do nothing.
    if (m_state == QAbstractSocket::UnconnectedState) return;
    m_state = QAbstractSocket::UnconnectedState;
    m_closeWait.stop();
    if (QTcpSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        // This often runs inside one of the socket's own signals, where deleting it directly would
        // pull it away from under its caller.
        socket->deleteLater();
    }
    Q_EMIT disconnected();
}

void RelayWebSocket::abort()
{
    m_closeWait.stop();
    // Set before the socket is touched, so anything that looks at the state already sees the end.
    // m_closeCode and m_error are left for callers to read.
    m_state = QAbstractSocket::UnconnectedState;
    if (QTcpSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}
