/*
 * Carries HTTP bytes over TLS on a raw non-blocking socket, and admits such connections. The
 * listener wraps an accepted descriptor in a stream, asks the budget for a place, and passes the
 * stream on through secured() once the handshake ends. In the stream, _readIn() fills m_in until
 * the reader calls readAll(), while write() queues pieces that a later flush() turns into records.
 * A read may have to wait for writing and a write for reading, so two flags remember which one
 * waits for the other notifier. Closing, failing and aborting all end in _cut(), which acts once.
 */
#include "services/httpserver/Http1TlsStream.h"

#include "services/http/ClientLog.h"
#include "services/httpserver/ConnectionPlace.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

using Io = TlsModule::Io;

namespace
{

// Asked for in one read. It also bounds the overshoot of kMaxBufferedIn: with 262,143 bytes held
// one more read is allowed, giving at most 278,527.
constexpr qsizetype kReadBytes = 16384;

QHostAddress peerOf(int socket)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&address), &size) != 0) return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

Http1TlsStream::Http1TlsStream(int socket, std::unique_ptr<TlsModule::Session> session, QObject *parent)
    : Http1Transport(parent), m_socket(socket), m_session(std::move(session)), m_peer(peerOf(socket))
{
    // The session works on this descriptor directly, so a blocking socket would stall the event
    // loop in a handshake, read or write.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    // Streamed events go out as they come, not held back for a fuller packet.
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_readable = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(socket, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, &Http1TlsStream::_onReadable);
    connect(m_writable, &QSocketNotifier::activated, this, &Http1TlsStream::_onWritable);
    // Deferred to the event loop so that the creator can connect to encrypted(), handshakeFailed()
    // and closed() first.
    QTimer::singleShot(0, this, &Http1TlsStream::_handshake);
}

bool Http1TlsStream::inputWaiting() const
{
    if (m_state == State::closed || m_socket < 0) return false;
    // Bytes OpenSSL has already taken off the socket no longer show in FIONREAD, so they are asked
    // for first.
    if (m_session && m_session->pending() > 0) return true;
    int waiting = 0;
    return ::ioctl(m_socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

void Http1TlsStream::takeWaitingInput()
{
    // As the socket's own turn would.
    if (m_state != State::closed) _onReadable();
}

Http1TlsStream::~Http1TlsStream()
{
    // Notifiers and session go before the descriptor they use is closed. After _cut() m_socket is
    // -1, so it is not closed twice.
    delete m_readable;
    delete m_writable;
    m_session.reset();
    if (m_socket >= 0) ::close(m_socket);
}

void Http1TlsStream::_handshake()
{
    if (m_state != State::handshake) return;
    const Io io = m_session->handshake();
    if (io == Io::wantRead || io == Io::wantWrite) {
        // The read notifier stays on throughout the handshake, so just the write side needs
        // switching.
        _watchWrite(io == Io::wantWrite);
        return;
    }
    if (io != Io::ok) {
        const QString why = io == Io::closed ? QStringLiteral("the peer closed") : m_session->lastError();
        // In this state _cut() emits closed() but neither logs nor emits disconnected();
        // handshakeFailed() carries the reason instead.
        _cut(why);
        Q_EMIT handshakeFailed(why);
        return;
    }
    _watchWrite(false);
    // Set before the signal so that a slot of encrypted() can already write. A slot may also
    // abort, hence the second look at the state below.
    m_state = State::open;
    Q_EMIT encrypted();
    // Bytes that came with the handshake's last flight.
    if (m_state == State::open) _readIn();
}

void Http1TlsStream::_onReadable()
{
    if (m_state == State::handshake) {
        _handshake();
        return;
    }
    if (m_writeWantsRead) {
        m_writeWantsRead = false;
        flush();
        if (m_state == State::closed) return;
    }
    _readIn();
}

void Http1TlsStream::_onWritable()
{
    if (m_state == State::handshake) {
        _handshake();
        return;
    }
    // flush() takes an enabled write notifier as a full socket and does nothing, so it must be off
    // before flushing; whatever still has to wait turns it on again.
    _watchWrite(false);
    if (m_readWantsWrite) {
        m_readWantsWrite = false;
        if (!m_inFull) m_readable->setEnabled(true);
        _readIn();
        if (m_state == State::closed) return;
    }
    flush();
}

void Http1TlsStream::_readIn()
{
    if (m_state == State::closed || m_readWantsWrite || m_inFull) return;
    bool got = false;
    for (;;) {
        if (m_in.size() >= kMaxBufferedIn) {
            // The reader has not taken what came: the peer waits (TCP's own
            // flow control) instead of this buffer growing with an upload
            // that arrives faster than it is taken.
            m_inFull = true;
            m_readable->setEnabled(false);
            break;
        }
        const qsizetype had = m_in.size();
        // Reads straight into the tail of m_in, then trims it to what came; a read that gives
        // nothing leaves m_in as it was.
        m_in.resize(had + kReadBytes);
        qsizetype done = 0;
        const Io io = m_session->read(m_in.data() + had, kReadBytes, &done);
        m_in.resize(had + done);
        m_mostHeldIn = std::max<qint64>(m_mostHeldIn, m_in.size());
        if (io == Io::ok) {
            got = got || done > 0;
            continue;
        }
        if (io == Io::wantRead) break;
        if (io == Io::wantWrite) {
            // OpenSSL must send before it can read on (a key update): the
            // readable socket would only wake us again and again meanwhile.
            m_readWantsWrite = true;
            m_readable->setEnabled(false);
            _watchWrite(true);
            break;
        }
        // Bytes that came ahead of the close are announced while the stream still counts as
        // connected. If a slot aborts, the _cut() below does nothing.
        if (got) Q_EMIT readyRead();
        _cut(io == Io::closed ? QString() : m_session->lastError());
        return;
    }
    if (got) Q_EMIT readyRead();
}

QByteArray Http1TlsStream::readAll()
{
    QByteArray taken = std::exchange(m_in, QByteArray());
    if (m_inFull && m_state != State::closed) {
        m_inFull = false;
        if (!m_readWantsWrite) m_readable->setEnabled(true);
        // Plain bytes OpenSSL holds already wake no socket notifier.
        QMetaObject::invokeMethod(this, &Http1TlsStream::_readIn, Qt::QueuedConnection);
    }
    return taken;
}

void Http1TlsStream::write(const QByteArray &bytes)
{
    // Outside the open state bytes are dropped without notice, so nothing can be added once
    // disconnectFromHost() was called.
    if (m_state != State::open || bytes.isEmpty()) return;
    m_out.append(bytes);
    m_pending += bytes.size();
    _scheduleFlush();
}

void Http1TlsStream::_scheduleFlush()
{
    // One queued call serves all writes made before it runs, which lets _writeOut() gather them.
    // The flag is cleared before flush(), so a write() from a bytesWritten() slot queues a new
    // call.
    if (m_flushQueued) return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushQueued = false;
            flush();
        },
        Qt::QueuedConnection);
}

void Http1TlsStream::flush()
{
    if (m_flushing || (m_state != State::open && m_state != State::closing)) return;
    if (m_writable->isEnabled() || m_writeWantsRead) return; // the socket is full; its notifier goes on
    // Records the socket has not taken still count as pending, so bytesWritten() comes when the
    // total falls, not when bytes merely move from the queue into OpenSSL.
    const qint64 before = pendingBytes();
    m_flushing = true;
    const bool alive = _writeOut();
    m_flushing = false;
    if (!alive) return;
    const qint64 after = pendingBytes();
    if (m_state == State::closing && after == 0) {
        _finishClose();
        return;
    }
    if (after < before) Q_EMIT bytesWritten();
}

qint64 Http1TlsStream::pendingBytes() const
{
    return m_pending + (m_session && isEncrypted() ? m_session->held() : 0);
}

bool Http1TlsStream::_writeOut()
{
    while (m_pending > 0) {
        // A stalled write is repeated with the same pointer and size. The pointer stays good
        // meanwhile: neither m_record nor the front piece is changed before the retry, and a
        // write() appending to m_out may move the QByteArray objects but not their data.
        const char *from = m_retryFrom;
        qsizetype size = m_retrySize;
        bool gathered = false;
        if (!from) {
            if (m_record.isEmpty()) {
                const QByteArray &front = m_out.first();
                const qsizetype left = front.size() - m_offset;
                // For a 6-byte size line, 16,384 data bytes and a 2-byte line end, the first
                // record takes 6 + 16,378 bytes and leaves m_offset at 16,378; the next takes the
                // remaining 6 + 2. A front piece with a full record or more left, or with nothing
                // after it, is written from its own buffer without copying.
                if (left < kRecordBytes && m_out.size() > 1) {
                    // Small pieces (chunk framing, short events) share a
                    // record with what follows instead of costing one each.
                    m_record.reserve(kRecordBytes);
                    while (!m_out.isEmpty() && m_record.size() < kRecordBytes) {
                        const QByteArray &piece = m_out.first();
                        const qsizetype take = std::min(kRecordBytes - m_record.size(), piece.size() - m_offset);
                        m_record.append(piece.constData() + m_offset, take);
                        m_offset += take;
                        if (m_offset == piece.size()) {
                            m_out.removeFirst();
                            m_offset = 0;
                        }
                    }
                }
            }
            gathered = !m_record.isEmpty();
            if (gathered) {
                from = m_record.constData();
                size = m_record.size();
            } else {
                from = m_out.first().constData() + m_offset;
                size = m_out.first().size() - m_offset;
            }
        } else {
            gathered = !m_record.isEmpty();
        }
        qsizetype done = 0;
        // One call writes one record: more follows when the queue holds more.
        m_session->setMoreFollows(m_pending > std::min(size, kRecordBytes));
        const Io io = m_session->write(from, size, &done);
        if (io == Io::wantWrite || io == Io::wantRead) {
            m_retryFrom = from;
            m_retrySize = size;
            if (io == Io::wantWrite)
                _watchWrite(true);
            else
                m_writeWantsRead = true;
            return true;
        }
        m_retryFrom = nullptr;
        m_retrySize = 0;
        if (io != Io::ok) {
            _cut(io == Io::closed ? QString() : m_session->lastError());
            return false;
        }
        // m_pending counts the bytes in m_record and in m_out alike, so gathering leaves it
        // unchanged and just written bytes lower it.
        m_pending -= done;
        if (gathered) {
            m_record.remove(0, done);
            if (m_record.isEmpty()) m_record = QByteArray();
        } else {
            m_offset += done;
            if (m_offset == m_out.first().size()) {
                m_out.removeFirst();
                m_offset = 0;
            }
        }
    }
    // The batch's records the socket did not take yet.
    const Io io = m_session->sendHeld();
    if (io == Io::wantWrite) {
        _watchWrite(true);
    } else if (io != Io::ok) {
        _cut(m_session->lastError());
        return false;
    }
    return true;
}

void Http1TlsStream::_watchWrite(bool on)
{
    if (m_writable && m_writable->isEnabled() != on) m_writable->setEnabled(on);
}

void Http1TlsStream::abort()
{
    _cut(QString());
}

void Http1TlsStream::disconnectFromHost()
{
    if (m_state == State::handshake) {
        _cut(QString());
        return;
    }
    if (m_state != State::open) return;
    m_state = State::closing;
    // With bytes still pending, flush() finishes the close once they are out; write() already
    // refuses more.
    if (pendingBytes() == 0) _finishClose();
}

void Http1TlsStream::_finishClose()
{
    m_session->closeNotify();
    _cut(QString());
}

// The state changes before any signal, so a slot that calls abort() or disconnectFromHost() finds
// nothing left to do. An empty reason logs nothing. m_in is kept, so readAll() still gives what
// had arrived.
void Http1TlsStream::_cut(const QString &why)
{
    if (m_state == State::closed) return;
    const bool wasOpen = isEncrypted();
    m_state = State::closed;
    // The notifiers go before the close, since the system may give the same descriptor number to a
    // new connection at once.
    delete std::exchange(m_readable, nullptr);
    delete std::exchange(m_writable, nullptr);
    if (m_socket >= 0) ::close(std::exchange(m_socket, -1));
    m_out.clear();
    m_record = QByteArray();
    m_offset = 0;
    m_pending = 0;
    m_retryFrom = nullptr;
    m_retrySize = 0;
    if (!why.isEmpty() && wasOpen) clientLog(QStringLiteral("🖥️ LAN server: connection failed ") + why);
    Q_EMIT closed();
    if (wasOpen) Q_EMIT disconnected();
}

namespace
{

qint64 lanFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return qint64(limit.rlim_cur);
}

} // namespace

// The comma expression raises the limit before lanFileLimit() reads it, so the cap is worked out
// from the raised value.
Http1TlsListener::Http1TlsListener(const TlsModule &module, std::unique_ptr<TlsModule::Context> context,
                                   QObject *parent)
    : QTcpServer(parent), m_module(module), m_context(std::move(context)),
      m_budget(std::make_shared<ConnectionBudget>(
          ConnectionBudget::lanServer((raiseFileLimit(), totalCapFor(lanFileLimit())))))
{
    // A burst of phones connecting at once waits in the kernel, not refused there.
    setListenBacklogSize(1024);
}

Http1TlsListener::~Http1TlsListener()
{
    for (const QPointer<Http1TlsStream> &stream : std::as_const(m_streams))
        if (stream) stream->disconnect(this);
}

void Http1TlsListener::raiseFileLimit()
{
    static const bool raised = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
        limit.rlim_cur = limit.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }();
    Q_UNUSED(raised);
}

int Http1TlsListener::totalCapFor(qint64 fileLimit)
{
    // Each served request also holds a connection upstream, and the rest of
    // the app needs files of its own.
    if (fileLimit <= 0) return kMaxConnections;
    // A limit of 1024 gives 256, 40 gives 16 by the lower bound, and 65,536 gives 512 by the upper
    // one.
    return int(std::clamp<qint64>(fileLimit / 4, 16, kMaxConnections));
}

void Http1TlsListener::setRules(const ConnectionBudget::Rules &rules)
{
    // Connections still open keep the budget they were admitted to.
    m_budget = std::make_shared<ConnectionBudget>(rules);
}

int Http1TlsListener::connectionCountOf(const QHostAddress &peer) const
{
    return m_budget->countOf(ConnectionBudget::addressKey(peer));
}

qint64 Http1TlsListener::mostHeldForReader() const
{
    qint64 most = m_mostHeldByClosed;
    for (const QPointer<Http1TlsStream> &stream : m_streams)
        if (stream) most = std::max(most, stream->mostHeldForReader());
    return most;
}

void Http1TlsListener::_logRefusal(const QString &peer, const char *why)
{
    // One line now and then, not one per socket of a flood.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The gap is shared by all peers: of refusals at 0, 4 and 11 seconds, the first and third are
    // logged. The starting -1 lets the very first through.
    if (m_lastRefusalLogMs >= 0 && now - m_lastRefusalLogMs < 10000) return;
    m_lastRefusalLogMs = now;
    clientLog(QStringLiteral("🖥️ LAN server: refused a connection from %1 (%2)").arg(peer, QLatin1String(why)));
}

// Takes the descriptor without making a QTcpSocket, so nothing reaches the pending list and
// connections leave through secured(). Until the stream exists the descriptor has to be closed
// here; after that, deleting the stream closes it.
void Http1TlsListener::incomingConnection(qintptr socket)
{
    const int fd = int(socket);
    const QString peer = ConnectionBudget::addressKey(peerOf(fd));
    std::unique_ptr<TlsModule::Session> session = m_module.serverSession(*m_context, fd);
    if (!session) {
        ::close(fd);
        return;
    }
    auto *stream = new Http1TlsStream(fd, std::move(session), this);
    const QPointer<Http1TlsStream> guard(stream);
    ConnectionPlace::Hooks hooks;
    hooks.cut = [guard, this] {
        if (!guard) return;
        // One still in its handshake is ours to delete; after it, the HTTP
        // layer's, which goes once the stream has closed.
        const bool handshaking = guard->parent() == this;
        guard->abort();
        if (handshaking) guard->deleteLater();
    };
    hooks.takeWaitingInput = [guard] {
        if (guard && guard->inputWaiting()) guard->takeWaitingInput();
    };
    hooks.inputWaiting = [guard] { return guard && guard->inputWaiting(); };
    hooks.handshakeBytes = [guard] { return guard ? ConnectionPlace::kernelBytesReceived(guard->descriptor()) : 0; };
    const char *why = nullptr;
    ConnectionPlace *place = ConnectionPlace::admit(m_budget, peer, stream, std::move(hooks), false, &why);
    if (!place) {
        _logRefusal(peer, why ? why : "no room");
        delete stream;
        return;
    }
    m_streams.removeAll(nullptr);
    m_streams.append(stream);
    connect(stream, &Http1TlsStream::closed, place, [this, stream, place] {
        m_mostHeldByClosed = std::max(m_mostHeldByClosed, stream->mostHeldForReader());
        place->release();
    });
    connect(stream, &Http1TlsStream::handshakeFailed, this, [stream](const QString &why) {
        clientLog(QStringLiteral("🖥️ LAN server: handshake failed ") + why);
        // Not a plain delete: the signal comes from _handshake(), which is still running on this
        // stream.
        stream->deleteLater();
    });
    connect(stream, &Http1TlsStream::encrypted, this, [this, stream, place] {
        disconnect(stream, &Http1TlsStream::handshakeFailed, this, nullptr);
        disconnect(stream, &Http1TlsStream::encrypted, this, nullptr);
        // A handshake that ends after the server closed serves nothing.
        if (!isListening()) {
            stream->abort();
            stream->deleteLater();
            return;
        }
        place->handshakeDone();
        // Without this parent the listener no longer deletes the stream, and the cut hook above
        // leaves deletion to the HTTP layer. It has to precede the signal, whose slots may take
        // the stream over at once.
        stream->setParent(nullptr);
        Q_EMIT secured(stream);
    });
}
