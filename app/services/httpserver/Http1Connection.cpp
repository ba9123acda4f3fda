#include "services/httpserver/Http1Connection.h"

#include "utils/NextSignal.h"

#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

namespace
{

constexpr qsizetype kMaxChunkSizeLine = 1024;
constexpr qsizetype kMaxTrailerBytes = 64 * 1024;
// A client that sends this much more while its request is being answered is
// not speaking HTTP/1.1 one request at a time. (A transport that holds less
// for its reader, as the LAN server's TLS stream does, makes it wait instead.)
constexpr qint64 kMaxUnreadWhileHandling = 1024 * 1024;
// Response pieces from this size on are written without a framing copy.
constexpr qsizetype kUnframedChunkBytes = 16 * 1024;

} // namespace

Http1Connection::Http1Connection(QTcpSocket *socket, int idleTimeoutMs, QObject *parent)
    : Http1Connection(new Http1SocketTransport(socket), idleTimeoutMs, parent)
{
}

Http1Connection::Http1Connection(Http1Transport *transport, int idleTimeoutMs, QObject *parent)
    : QObject(parent), m_socket(transport), m_place(transport->place()), m_idleTimeoutMs(idleTimeoutMs)
{
    m_writePiece = transport->writePieceBytes();
    transport->setParent(this);
    if (m_place) setMinBodyRate(m_place->rules().bodyMinRate, m_place->rules().bodyRateSpanMs);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &Http1Connection::_onWaitTimeout);
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        // The peer took nothing of what waits for it for the whole idle time.
        if (m_socket) m_socket->abort();
    });
    connect(&m_bodyRate, &QTimer::timeout, this, &Http1Connection::_checkBodyRate);
    m_linger.setSingleShot(true);
    connect(&m_linger, &QTimer::timeout, this, [this] {
        if (!m_socket) return;
        if (m_unsentBytes > 0)
            m_closeWhenSent = true;
        else
            m_socket->disconnectFromHost();
    });
    connect(transport, &Http1Transport::readyRead, this, &Http1Connection::_onReadyRead);
    // The end of the connection is taken on the event loop: a write that finds
    // the peer gone ends it inside the writer's own call, where the caller
    // (a response writer in the middle of its queue) cannot be told yet.
    connect(transport, &Http1Transport::disconnected, this, &Http1Connection::_onDisconnected, Qt::QueuedConnection);
    connect(transport, &Http1Transport::bytesWritten, this, &Http1Connection::_onDrained);
    _startHeadWait();
    if (!transport->isConnected()) {
        QTimer::singleShot(0, this, &Http1Connection::_onDisconnected);
        return;
    }
    if (transport->bytesAvailable() > 0) QTimer::singleShot(0, this, &Http1Connection::_onReadyRead);
}

Http1Connection::~Http1Connection()
{
    if (m_socket) m_socket->disconnect(this);
}

QHostAddress Http1Connection::peerAddress() const
{
    return m_socket ? m_socket->peerAddress() : QHostAddress();
}

void Http1Connection::setMinBodyRate(qint64 bytesPerSecond, int spanMs)
{
    m_minBodyRate = std::max<qint64>(0, bytesPerSecond);
    m_bodyRateSpanMs = std::max(1, spanMs);
}

qint64 Http1Connection::_nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Http1Connection::_startHeadWait()
{
    m_waitBeganMs = _nowMs();
    if (m_place) {
        // The budget runs the wait (from the accept for a first head).
        m_place->waitForHead();
        m_idle.stop();
        return;
    }
    m_idle.start(m_idleTimeoutMs);
}

void Http1Connection::_onWaitTimeout()
{
    if (!m_socket || m_gone) return;
    // The peer's bytes at the door are read before its time is judged.
    if (m_socket->inputWaiting()) {
        const State before = m_state;
        m_socket->takeWaitingInput();
        if (!m_socket || m_gone || m_state != before || m_idle.isActive()) return;
    }
    const qint64 now = _nowMs();
    const qint64 quiet = now - std::max(m_lastInputMs, m_waitBeganMs);
    if (m_state == State::head) {
        const int wait = m_idleTimeoutMs;
        const qint64 left = qint64(wait) * kHeadWaitSpans - (now - m_waitBeganMs);
        if (quiet < wait && left > 0) {
            m_idle.start(int(std::min<qint64>(wait - quiet, left)));
            return;
        }
    } else if (m_state == State::body && quiet < m_idleTimeoutMs) {
        m_idle.start(int(m_idleTimeoutMs - quiet));
        return;
    }
    m_socket->abort();
}

void Http1Connection::_send(const QByteArray &bytes)
{
    if (!m_socket || bytes.isEmpty()) return;
    if (m_writePiece == 0 && m_unsent.isEmpty()) {
        m_socket->write(bytes);
        return;
    }
    m_unsent.append(bytes);
    m_unsentBytes += bytes.size();
}

void Http1Connection::_feed()
{
    if (!m_socket) return;
    while (!m_unsent.isEmpty()) {
        // What the transport holds stays within one piece.
        const qint64 room =
            m_writePiece == 0 ? std::numeric_limits<qint64>::max() : qint64(m_writePiece) - m_socket->pendingBytes();
        if (room <= 0) break;
        const QByteArray &front = m_unsent.first();
        const qsizetype left = front.size() - m_unsentOffset;
        const qsizetype take = qsizetype(std::min<qint64>(left, room));
        m_socket->write(take == front.size() ? front : front.mid(m_unsentOffset, take));
        m_unsentBytes -= take;
        m_unsentOffset += take;
        if (m_unsentOffset == front.size()) {
            m_unsent.removeFirst();
            m_unsentOffset = 0;
        }
    }
    if (m_unsent.isEmpty() && m_closeWhenSent) {
        m_closeWhenSent = false;
        m_socket->disconnectFromHost();
    }
}

void Http1Connection::_flush()
{
    _feed();
    if (m_socket) m_socket->flush();
}

void Http1Connection::_onDrained()
{
    _feed();
    // The peer took bytes: its time to take the rest begins again.
    m_stall.stop();
    _watchStall();
    // The answer is out: the wait for the next head begins now.
    if (m_state == State::head && !m_inRequest && !m_gone && pendingBytes() == 0 && !m_idle.isActive())
        _startHeadWait();
    // Closing with its answer out, it holds no request: it may make room.
    if (m_state == State::closing && m_place && pendingBytes() == 0) m_place->ending();
    Q_EMIT drained();
}

void Http1Connection::_watchStall()
{
    // Counted from when bytes began to wait or the peer last took some, not
    // from the latest write.
    const qint64 pending = m_socket && !m_gone ? pendingBytes() : 0;
    if (pending > 0) {
        if (!m_stall.isActive()) m_stall.start(_stallMs());
    } else {
        m_stall.stop();
    }
    // Counted with every other answer that waits on its reader.
    if (m_place) m_place->answerQueued(pending);
}

int Http1Connection::_stallMs() const
{
    return m_place ? m_place->rules().answerStallMs : m_idleTimeoutMs;
}

void Http1Connection::_checkBodyRate()
{
    if (m_state != State::body || m_bodyComplete || m_bodyMalformed || m_bodyTooLarge || m_bodyTooSlow || m_gone) {
        m_bodyRate.stop();
        return;
    }
    if (m_socket && m_socket->inputWaiting()) {
        m_socket->takeWaitingInput();
        if (m_state != State::body || m_bodyComplete || m_gone) return;
    }
    qint64 needed = m_minBodyRate * m_bodyRateSpanMs / 1000;
    if (m_bodyLeftAtSpan >= 0) needed = std::min(needed, m_bodyLeftAtSpan);
    if (m_bodyRead - m_bodyReadAtSpan >= needed) {
        m_bodyReadAtSpan = m_bodyRead;
        m_bodyLeftAtSpan = m_head.chunked ? -1 : m_bodyRemaining;
        return;
    }
    // Too slow to be anything but a held place: answered, and closed once
    // the answer is out.
    m_bodyRate.stop();
    m_bodyTooSlow = true;
    m_mustClose = true;
    if (!m_responseStarted)
        respond(408, {{"Content-Type", "application/json; charset=utf-8"}}, "{\"error\":\"Request Timeout\"}");
    Q_EMIT bodyProgress();
}

void Http1Connection::markTrusted()
{
    if (m_socket) m_socket->markTrusted();
}

bool Http1Connection::isTrusted() const
{
    return m_socket && m_socket->isTrusted();
}

qint64 Http1Connection::pendingBytes() const
{
    return m_socket ? m_socket->pendingBytes() + m_unsentBytes : 0;
}

void Http1Connection::_onReadyRead()
{
    if (!m_socket || m_gone) return;
    switch (m_state) {
    case State::head: {
        const QByteArray bytes = m_socket->readAll();
        if (bytes.isEmpty()) break;
        m_lastInputMs = _nowMs();
        m_buffer += bytes;
        if (m_place) m_place->headBytes(m_buffer.size());
        _readHead();
        break;
    }
    case State::body: {
        const QByteArray bytes = m_socket->readAll();
        if (bytes.isEmpty()) break;
        m_lastInputMs = _nowMs();
        m_bodyRead += bytes.size();
        m_buffer += bytes;
        // Straight into the body: bytes wait in no second buffer while the
        // reader is resumed.
        _pumpBody();
        Q_EMIT bodyProgress();
        break;
    }
    case State::waiting:
    case State::handled:
        if (m_socket->bytesAvailable() > kMaxUnreadWhileHandling) abort();
        break;
    case State::closing:
        m_socket->readAll();
        break;
    }
}

void Http1Connection::_readHead()
{
    // Empty lines before a request line are allowed.
    qsizetype skip = 0;
    while (skip + 1 < m_buffer.size() && m_buffer.at(skip) == '\r' && m_buffer.at(skip + 1) == '\n')
        skip += 2;
    if (skip > 0) {
        m_buffer.remove(0, skip);
        m_headScanned = 0;
    }
    // What came before was looked at already: a head sent a byte at a time
    // costs no more than one sent at once.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, m_headScanned - 3));
    // Lines of a head end in CRLF: a bare line feed would leave the client
    // waiting for an answer to a head that never ends, so it is refused now.
    const qsizetype headEnd = end < 0 ? std::min(m_buffer.size(), kMaxHeadBytes + 4) : end + 4;
    for (qsizetype at = m_buffer.indexOf('\n', m_headScanned); at >= 0 && at < headEnd;
         at = m_buffer.indexOf('\n', at + 1)) {
        if (at == 0 || m_buffer.at(at - 1) != '\r') {
            _failHead(400);
            return;
        }
    }
    m_headScanned = headEnd;
    if (end < 0) {
        if (m_buffer.size() > kMaxHeadBytes) _failHead(431);
        return;
    }
    if (end + 4 > kMaxHeadBytes) {
        _failHead(431);
        return;
    }
    Http1RequestHead::ParseResult parsed = Http1RequestHead::parse(m_buffer.left(end + 2));
    m_buffer.remove(0, end + 4);
    m_headScanned = 0;
    if (!parsed.head) {
        _failHead(parsed.status);
        return;
    }
    m_head = std::move(*parsed.head);
    m_state = State::waiting;
    m_inRequest = true;
    m_mustClose = !m_head.keepAlive;
    m_responseStarted = false;
    m_responseDone = false;
    m_chunkedResponse = false;
    m_headResponse = m_head.method == "HEAD";
    m_body.clear();
    m_bodyComplete = !m_head.chunked && m_head.contentLength.value_or(0) == 0;
    m_bodyRemaining = m_head.contentLength.value_or(0);
    m_chunkState = ChunkState::size;
    m_trailerBytes = 0;
    m_idle.stop();
    if (m_place) m_place->headDone();
    Q_EMIT requestReady();
}

void Http1Connection::_failHead(int status)
{
    m_state = State::closing;
    m_mustClose = true;
    m_headResponse = false;
    const QByteArray body = "{\"error\":\"" + reasonPhrase(status) + "\"}";
    _writeHead(status, {{"Content-Type", "application/json; charset=utf-8"}},
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
    _send(body);
    _closeAfterWrite();
    _watchStall();
}

void Http1Connection::_onDisconnected()
{
    // What waited for a peer that is gone goes nowhere.
    m_unsent.clear();
    m_unsentOffset = 0;
    m_unsentBytes = 0;
    m_idle.stop();
    m_linger.stop();
    m_stall.stop();
    m_bodyRate.stop();
    if (!m_gone) {
        m_gone = true;
        Q_EMIT gone();
        Q_EMIT bodyProgress();
    }
    _maybeDelete();
}

void Http1Connection::_maybeDelete()
{
    if (m_gone && !m_inRequest) deleteLater();
}

bool Http1Connection::_consumeBody(qint64 limit, bool &tooLarge)
{
    if (!m_head.chunked) {
        const qint64 take = std::min<qint64>(m_bodyRemaining, m_buffer.size());
        if (take > 0) {
            m_body.append(m_buffer.constData(), take);
            m_buffer.remove(0, take);
            m_bodyRemaining -= take;
        }
        if (m_body.size() > limit) tooLarge = true;
        if (m_bodyRemaining == 0) m_bodyComplete = true;
        return true;
    }
    for (;;) {
        switch (m_chunkState) {
        case ChunkState::size: {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end < 0) return m_buffer.size() <= kMaxChunkSizeLine;
            if (end > kMaxChunkSizeLine) return false;
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            if (const qsizetype ext = line.indexOf(';'); ext >= 0) line.truncate(ext);
            line = line.trimmed();
            if (line.isEmpty() || line.size() > 15) return false;
            for (const char c : line)
                if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            bool ok = false;
            m_bodyRemaining = line.toLongLong(&ok, 16);
            if (!ok || m_bodyRemaining < 0) return false;
            if (m_body.size() + m_bodyRemaining > limit) {
                tooLarge = true;
                return true;
            }
            m_chunkState = m_bodyRemaining == 0 ? ChunkState::trailer : ChunkState::data;
            break;
        }
        case ChunkState::data: {
            const qint64 take = std::min<qint64>(m_bodyRemaining, m_buffer.size());
            if (take == 0) return true;
            m_body.append(m_buffer.constData(), take);
            m_buffer.remove(0, take);
            m_bodyRemaining -= take;
            if (m_bodyRemaining == 0) m_chunkState = ChunkState::dataEnd;
            break;
        }
        case ChunkState::dataEnd:
            if (m_buffer.size() < 2) return true;
            if (!m_buffer.startsWith("\r\n")) return false;
            m_buffer.remove(0, 2);
            m_chunkState = ChunkState::size;
            break;
        case ChunkState::trailer: {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end < 0) return m_trailerBytes + m_buffer.size() <= kMaxTrailerBytes;
            m_trailerBytes += end + 2;
            if (m_trailerBytes > kMaxTrailerBytes) return false;
            m_buffer.remove(0, end + 2);
            if (end == 0) {
                m_chunkState = ChunkState::done;
                m_bodyComplete = true;
                return true;
            }
            break;
        }
        case ChunkState::done:
            return true;
        }
    }
}

void Http1Connection::_pumpBody()
{
    if (m_bodyComplete || m_bodyMalformed || m_bodyTooLarge) return;
    bool tooLarge = false;
    if (!_consumeBody(m_bodyLimit, tooLarge)) m_bodyMalformed = true;
    if (tooLarge) m_bodyTooLarge = true;
}

QCoro::Task<Http1Connection::Body> Http1Connection::readBody(qint64 limit)
{
    Body result;
    if (m_head.contentLength && *m_head.contentLength > limit) {
        m_mustClose = true;
        result.outcome = Body::Outcome::tooLarge;
        co_return result;
    }
    m_bodyLimit = limit;
    m_bodyMalformed = false;
    m_bodyTooLarge = false;
    m_bodyTooSlow = false;
    m_state = State::body;
    // The announced size at once: a growing buffer would hold the old bytes
    // and the new ones while it moves.
    if (m_head.contentLength && *m_head.contentLength > 0 && m_body.isEmpty())
        m_body.reserve(qsizetype(*m_head.contentLength));
    if (m_head.expectContinue && !m_bodyComplete && m_socket) {
        _send("HTTP/1.1 100 Continue\r\n\r\n");
        _flush();
    }
    m_waitBeganMs = _nowMs();
    m_idle.start(m_idleTimeoutMs);
    if (m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        m_bodyRead += bytes.size();
        m_buffer += bytes;
    }
    // Bytes that came with the head count toward the first span.
    m_bodyReadAtSpan = 0;
    m_bodyLeftAtSpan = m_head.chunked ? -1 : m_head.contentLength.value_or(0);
    if (!m_bodyComplete && m_minBodyRate > 0) m_bodyRate.start(m_bodyRateSpanMs);
    for (;;) {
        _pumpBody();
        if (m_bodyMalformed) {
            m_mustClose = true;
            result.outcome = Body::Outcome::malformed;
            break;
        }
        if (m_bodyTooLarge) {
            m_mustClose = true;
            result.outcome = Body::Outcome::tooLarge;
            break;
        }
        if (m_bodyComplete) {
            result.bytes = std::move(m_body);
            m_body = QByteArray();
            break;
        }
        if (m_gone || m_bodyTooSlow) {
            result.outcome = Body::Outcome::gone;
            break;
        }
        co_await NextSignal(this, &Http1Connection::bodyProgress);
    }
    m_idle.stop();
    m_bodyRate.stop();
    m_bodyRead = 0;
    m_state = State::handled;
    co_return result;
}

QByteArray Http1Connection::reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

void Http1Connection::_writeHead(int status, const Headers &headers, const QByteArray &framing)
{
    if (!m_socket) return;
    if (status < 100 || status > 999) status = 502;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers) {
        // Names and values never carry a line break into the head.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) continue;
        head += name + ": " + value + "\r\n";
    }
    head += framing;
    // A body we did not read would be taken for the next request.
    if (m_state == State::waiting && !m_bodyComplete) m_mustClose = true;
    if (m_mustClose) head += "Connection: close\r\n";
    head += "\r\n";
    _send(head);
}

void Http1Connection::respond(int status, const Headers &headers, const QByteArray &body)
{
    if (m_responseStarted || !m_socket || m_gone) return;
    m_responseStarted = true;
    _writeHead(status, headers, "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
    if (!m_headResponse) _send(body);
    _flush();
    m_responseDone = true;
    _watchStall();
}

void Http1Connection::startStream(int status, const Headers &headers)
{
    if (m_responseStarted || !m_socket || m_gone) return;
    m_responseStarted = true;
    const bool bodyless = m_headResponse || status == 204 || status == 304 || status < 200;
    if (bodyless) {
        _writeHead(status, headers, {});
    } else if (m_head.minorVersion == 1) {
        m_chunkedResponse = true;
        _writeHead(status, headers, "Transfer-Encoding: chunked\r\n");
    } else {
        m_mustClose = true;
        _writeHead(status, headers, {});
    }
    m_headResponse = bodyless;
    _flush();
    _watchStall();
}

void Http1Connection::writeChunk(const QByteArray &bytes)
{
    if (!m_responseStarted || m_responseDone || !m_socket || m_gone || bytes.isEmpty() || m_headResponse) return;
    if (m_chunkedResponse && bytes.size() >= kUnframedChunkBytes) {
        // A large piece goes as it is, between its size line and line end:
        // two small records cost less than copying it into one buffer.
        _send(QByteArray::number(bytes.size(), 16) + "\r\n");
        _send(bytes);
        _send(QByteArrayLiteral("\r\n"));
    } else if (m_chunkedResponse) {
        // One write per small chunk: over TLS every write becomes records of
        // its own, and a size line alone in one costs a record and a syscall.
        const QByteArray size = QByteArray::number(bytes.size(), 16);
        QByteArray framed;
        framed.reserve(size.size() + bytes.size() + 4);
        framed.append(size).append("\r\n", 2).append(bytes).append("\r\n", 2);
        _send(framed);
    } else {
        _send(bytes);
    }
    _flush();
    _watchStall();
}

void Http1Connection::endStream()
{
    if (!m_responseStarted || m_responseDone || !m_socket || m_gone) return;
    if (m_chunkedResponse && !m_headResponse) _send("0\r\n\r\n");
    _flush();
    m_responseDone = true;
    _watchStall();
}

void Http1Connection::abort()
{
    m_mustClose = true;
    m_responseDone = true;
    if (m_socket) m_socket->abort();
    // A socket that was already closed emits nothing more.
    if (!m_gone) _onDisconnected();
}

void Http1Connection::_closeAfterWrite()
{
    m_state = State::closing;
    m_idle.stop();
    if (!m_socket) return;
    _flush();
    m_socket->readAll();
    // The client closes once it has read an answer that says "Connection:
    // close"; until then (at most the linger time) its bytes are dropped.
    m_linger.start(kLingerMs);
    // Its answer out, the connection holds no request: it may make room.
    if (m_place && pendingBytes() == 0) m_place->ending();
}

void Http1Connection::requestDone()
{
    if (!m_inRequest) return;
    m_inRequest = false;
    if (m_gone) {
        _maybeDelete();
        return;
    }
    if (!m_responseDone) {
        // A handler that gave no answer: the connection cannot go on.
        abort();
        return;
    }
    if (m_mustClose || !m_bodyComplete) {
        _closeAfterWrite();
        return;
    }
    m_state = State::head;
    // While the answer is still on its way out, the peer's reading is
    // watched instead (a phone reading a large answer slowly is not idle);
    // the wait for the next head begins once it has all of it.
    if (pendingBytes() == 0)
        _startHeadWait();
    else
        m_idle.stop();
    QTimer::singleShot(0, this, [this] {
        if (m_state != State::head || m_gone) return;
        if (m_socket && m_socket->bytesAvailable() > 0) m_buffer += m_socket->readAll();
        if (m_buffer.isEmpty()) return;
        if (m_place) m_place->headBytes(m_buffer.size());
        _readHead();
    });
}
