#pragma once

#include "services/httpserver/ConnectionPlace.h"
#include "services/httpserver/Http1RequestHead.h"
#include "services/httpserver/Http1Transport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <utility>

class QTcpSocket;

// One HTTP/1.1 connection of our small server, on the event loop: reads one
// request head at a time (at most 64 KiB), hands it over before any body byte
// is read, reads the body only when asked (Content-Length or chunked, counted
// against a limit as it arrives), writes whole or chunked responses and tells
// at once when the client goes away. Keeps the connection for the next request
// when both sides allow it. Deletes itself once the socket has closed and the
// request in hand is done.
//
// On a connection with a place in its server's ConnectionBudget, the budget's
// rules hold: a head within its deadline (told to the place), a body at the
// least rate, an answer that moves within the stall time, and the bytes of
// answers that wait on the reader counted against the budget. Without one
// (servers bound to 127.0.0.1), a head may go quiet for the idle time (a
// few such waits in all), a body must come at the default least rate, and
// the peer must take some of what waits for it within the idle time. Before
// any wait runs out, bytes the peer already sent are taken in (a busy event
// loop may not have come to them yet).
class Http1Connection : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr int kIdleTimeoutMs = 120000;
    // How long a closing connection still takes (and drops) what the client
    // sends, so that closing with unread bytes does not reset the connection
    // before the client has read the answer.
    static constexpr int kLingerMs = 2000;
    // A head may take this many of its waits in all, however its bytes trickle.
    static constexpr int kHeadWaitSpans = 6;
    // The least rate of a body, over spans of this length (a span in which
    // the body ends needs only what was left): a slower one is answered 408
    // and the connection closes. Far below any network a phone uses, far
    // above a peer that only means to hold a place.
    static constexpr qint64 kMinBodyBytesPerSecond = 1024;
    static constexpr int kBodyRateSpanMs = 20000;
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Body {
        enum class Outcome { ok, tooLarge, gone, malformed };
        Outcome outcome = Outcome::ok;
        QByteArray bytes;
    };

    // Takes the (connected, for TLS already encrypted) socket.
    explicit Http1Connection(QTcpSocket *socket, int idleTimeoutMs = kIdleTimeoutMs, QObject *parent = nullptr);
    // Takes the (connected, for TLS already encrypted) transport.
    explicit Http1Connection(Http1Transport *transport, int idleTimeoutMs = kIdleTimeoutMs, QObject *parent = nullptr);
    ~Http1Connection() override;

    QHostAddress peerAddress() const;
    // The request in hand passed the server's credential check: this
    // connection may stay idle for the whole idle time-out from now on.
    void markTrusted();
    bool isTrusted() const;
    // See kMinBodyBytesPerSecond (a budget's rules set their own); a rate of
    // 0 lets bodies come as slowly as the idle time-out allows.
    void setMinBodyRate(qint64 bytesPerSecond, int spanMs);
    // The answer to the request in hand ends the connection ("Connection: close").
    void closeAfterResponse() { m_mustClose = true; }
    const Http1RequestHead &head() const { return m_head; }
    bool isGone() const { return m_gone; }

    // The request body; more than `limit` bytes stop the reading.
    QCoro::Task<Body> readBody(qint64 limit);

    // A whole response with Content-Length.
    void respond(int status, const Headers &headers, const QByteArray &body);
    // A streamed response: chunked (close-delimited for HTTP/1.0 clients).
    void startStream(int status, const Headers &headers);
    void writeChunk(const QByteArray &bytes);
    void endStream();
    // Cuts the connection; the client sees the response break off.
    void abort();
    bool responseStarted() const { return m_responseStarted; }
    // Bytes handed to the connection that the peer has not taken yet.
    qint64 pendingBytes() const;
    // The handler is done with the request: the connection reads the next one
    // or closes.
    void requestDone();

    static QByteArray reasonPhrase(int status);

Q_SIGNALS:
    // A request head has been read; head() holds it.
    void requestReady();
    // Some of the pending bytes were written.
    void drained();
    // The client went away (once).
    void gone();
    void bodyProgress();

private:
    enum class State { head, waiting, body, handled, closing };
    enum class ChunkState { size, data, dataEnd, trailer, done };

    void _onReadyRead();
    // Hands bytes to the transport, in pieces as the peer takes them when it
    // asks for that (the rest waits here, counted as pending).
    void _send(const QByteArray &bytes);
    void _feed();
    void _flush();
    void _readHead();
    void _onDisconnected();
    void _failHead(int status);
    void _writeHead(int status, const Headers &headers, const QByteArray &framing);
    void _closeAfterWrite();
    // Moves body bytes from the buffer; false on malformed framing.
    bool _consumeBody(qint64 limit, bool &tooLarge);
    // _consumeBody for the body being read, its outcome kept.
    void _pumpBody();
    void _maybeDelete();
    // The wait for the next request head.
    void _startHeadWait();
    void _onWaitTimeout();
    void _onDrained();
    // Watches written bytes that wait for the peer: it must take some within
    // the idle time.
    void _watchStall();
    int _stallMs() const;
    void _checkBodyRate();

    static qint64 _nowMs();

    QPointer<Http1Transport> m_socket;
    // The connection's place in its server's budget, if it has one.
    QPointer<ConnectionPlace> m_place;
    QTimer m_idle;
    QTimer m_linger;
    QTimer m_stall;
    QTimer m_bodyRate;
    // When a byte last came from the peer, and when the current wait began.
    qint64 m_lastInputMs = -1;
    qint64 m_waitBeganMs = 0;
    qint64 m_minBodyRate = kMinBodyBytesPerSecond;
    int m_bodyRateSpanMs = kBodyRateSpanMs;
    // Body bytes read in all, at the start of the span, and still expected then (-1: unknown).
    qint64 m_bodyRead = 0;
    qint64 m_bodyReadAtSpan = 0;
    qint64 m_bodyLeftAtSpan = -1;
    bool m_bodyTooSlow = false;
    int m_idleTimeoutMs;
    State m_state = State::head;
    Http1RequestHead m_head;
    QByteArray m_buffer;
    // Bytes for the transport not handed to it yet, the first from m_unsentOffset on.
    QList<QByteArray> m_unsent;
    qsizetype m_unsentOffset = 0;
    qint64 m_unsentBytes = 0;
    qsizetype m_writePiece = 0;
    // The linger ran out while bytes still waited here: close once they are out.
    bool m_closeWhenSent = false;
    // Bytes of m_buffer's head already checked.
    qsizetype m_headScanned = 0;
    QByteArray m_body;
    qint64 m_bodyRemaining = 0;
    ChunkState m_chunkState = ChunkState::size;
    qsizetype m_trailerBytes = 0;
    bool m_bodyComplete = false;
    qint64 m_bodyLimit = 0;
    bool m_bodyMalformed = false;
    bool m_bodyTooLarge = false;
    bool m_gone = false;
    bool m_inRequest = false;
    bool m_mustClose = false;
    bool m_responseStarted = false;
    bool m_responseDone = false;
    bool m_chunkedResponse = false;
    bool m_headResponse = false;
};
