#pragma once

#include "services/httpserver/Http1Transport.h"
#include "services/httpserver/lazy/TlsModule.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// One TLS connection of the LAN server on a socket of its own: OpenSSL reads
// and writes the non-blocking socket directly, body pieces are encrypted
// straight from the buffers they came in (small ones, such as chunk size
// lines, gathered into full records), and nothing is copied into a Qt socket
// buffer. Runs on the event loop through socket notifiers.
class Http1TlsStream final : public Http1Transport
{
    Q_OBJECT
public:
    // Plain bytes are cut into records of this size.
    static constexpr qsizetype kRecordBytes = 16384;
    // Decrypted bytes held for the reader at most (one read more at worst):
    // the socket is not read meanwhile, so a fast sender waits on TCP's flow
    // control; reading goes on once the reader takes them.
    static constexpr qsizetype kMaxBufferedIn = 256 * 1024;

    // Takes the connected socket; the handshake starts on the event loop.
    Http1TlsStream(int socket, std::unique_ptr<TlsModule::Session> session, QObject *parent = nullptr);
    ~Http1TlsStream() override;

    bool isEncrypted() const { return m_state == State::open || m_state == State::closing; }

    bool isConnected() const override { return isEncrypted(); }
    QHostAddress peerAddress() const override { return m_peer; }
    qint64 bytesAvailable() const override { return m_in.size(); }
    // The most decrypted bytes this stream held for its reader at once.
    qint64 mostHeldForReader() const { return m_mostHeldIn; }
    QByteArray readAll() override;
    void write(const QByteArray &bytes) override;
    // Plain bytes not encrypted yet and records the socket has not taken.
    qint64 pendingBytes() const override;
    void flush() override;
    void abort() override;
    void disconnectFromHost() override;
    bool inputWaiting() const override;
    void takeWaitingInput() override;

    // When a byte last moved on this connection, either way (handshake bytes
    // included), on the monotonic clock of monotonicMs(); -1 while none has.
    qint64 lastProgressMs() const { return m_lastProgressMs; }
    // Whether bytes moved a moment (`withinMs`) ago as they do for a peer on
    // its way: handshake bytes while it runs, request or answer bytes after
    // (the end of a handshake alone is no sign: an honest phone sends its
    // request with its last flight).
    bool movedWithin(qint64 nowMs, int withinMs) const;
    static qint64 monotonicMs();

Q_SIGNALS:
    void encrypted();
    // The handshake failed or the peer left before it ended.
    void handshakeFailed(const QString &why);
    // The socket is closed (whatever the state was); once.
    void closed();

private:
    enum class State { handshake, open, closing, closed };

    void _handshake();
    void _onReadable();
    void _onWritable();
    void _readIn();
    // Writes what the socket takes; false once the connection is gone.
    bool _writeOut();
    void _watchWrite(bool on);
    void _scheduleFlush();
    void _finishClose();
    // Closes the socket; emits disconnected() if the connection was open.
    void _cut(const QString &why);

    void _progressed();

    int m_socket;
    std::unique_ptr<TlsModule::Session> m_session;
    qint64 m_lastProgressMs = -1;
    qint64 m_lastDataMs = -1;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    QHostAddress m_peer;
    State m_state = State::handshake;
    QByteArray m_in;
    qint64 m_mostHeldIn = 0;
    // Pieces to write, the first one from m_offset on, and a gathered record.
    QList<QByteArray> m_out;
    qsizetype m_offset = 0;
    QByteArray m_record;
    qint64 m_pending = 0;
    // The write OpenSSL asked to repeat (wantWrite): the same bytes again.
    const char *m_retryFrom = nullptr;
    qsizetype m_retrySize = 0;
    bool m_readWantsWrite = false;
    bool m_inFull = false;
    bool m_writeWantsRead = false;
    bool m_flushQueued = false;
    bool m_flushing = false;
};

// The LAN server's listener: accepts TCP connections, runs each TLS handshake
// and offers the connections whose handshake finished. A handshake may go
// without a byte moving for a few seconds (counted from the last one, not
// from the accept: a slow network or a busy host slows an honest phone but
// keeps its bytes coming) and take some times that in all. Connections are
// capped per peer address and in total (the total also by a quarter of the
// file descriptors this process may open): a peer at its cap gets no more,
// and at the total cap a connection that has not shown the session's
// credentials and has not moved a byte for a moment gives up its place: the
// one quiet the longest, of a peer that holds more such connections than the
// newcomer's. A connection that shows the token, or whose bytes keep coming,
// is never the one that pays. So sockets that never start TLS, or never send a
// request, cannot lock phones out or run the process out of file descriptors.
class Http1TlsListener final : public QTcpServer
{
    Q_OBJECT
public:
    // How long a handshake may go without a byte moving, and in all (a few of
    // those spans).
    static constexpr int kHandshakeTimeoutMs = 5000;
    static constexpr int kHandshakeSpans = 6;
    // A connection that moved a byte this recently is on its way (a phone on
    // a slow network, or one this busy host has not come to yet) and keeps
    // its place; one quiet for longer may give it up.
    static constexpr int kOnItsWayMs = 1000;
    static constexpr int kMaxConnectionsPerPeer = 128;
    static constexpr int kMaxConnections = 512;

    Http1TlsListener(const TlsModule &module, std::unique_ptr<TlsModule::Context> context, QObject *parent = nullptr);
    ~Http1TlsListener() override;

    // The total cap for a process that may open this many files.
    static int totalCapFor(qint64 fileLimit);
    // Raises this process's soft limit of open files to what the hard limit
    // allows (once); the connection cap follows the limit.
    static void raiseFileLimit();

    // Open connections (handshaking or serving HTTP), all and of one peer.
    int connectionCount() const { return int(m_order.size()); }
    int connectionCountOf(const QHostAddress &peer) const;
    // The most decrypted bytes any of its connections held for a reader at
    // once, closed ones included.
    qint64 mostHeldForReader() const;
    int totalCap() const { return m_totalCap; }
    int perPeerCap() const { return m_perPeerCap; }

    void setLimitsForTesting(int total, int perPeer, int handshakeTimeoutMs);

Q_SIGNALS:
    // A connection ready for HTTP; the receiver takes it.
    void secured(Http1TlsStream *stream);

protected:
    void incomingConnection(qintptr socket) override;

private:
    // Makes room for one more connection; false when none can be made.
    bool _admit(const QString &peer);
    void _track(Http1TlsStream *stream, const QString &peer);
    void _release(Http1TlsStream *stream);
    void _logRefusal(const QString &peer, const char *why);
    // The connection that gives up its place to a newcomer from a peer that
    // holds `own` connections; null when none may.
    Http1TlsStream *_victimFor(int own);
    // The handshake's deadline came: cut it, or wait on for its bytes.
    void _handshakeDeadline(Http1TlsStream *stream, QTimer *deadline, qint64 acceptedMs);

    const TlsModule &m_module;
    std::unique_ptr<TlsModule::Context> m_context;
    int m_totalCap = kMaxConnections;
    int m_perPeerCap = kMaxConnectionsPerPeer;
    int m_handshakeTimeoutMs = kHandshakeTimeoutMs;
    // Open connections, oldest first, and their peers.
    QList<Http1TlsStream *> m_order;
    QHash<Http1TlsStream *, QString> m_peerOf;
    QHash<Http1TlsStream *, qint64> m_acceptedAt;
    QHash<QString, int> m_perPeer;
    qint64 m_mostHeldByClosed = 0;
    qint64 m_lastRefusalLogMs = -1;
};
