#pragma once

#include "services/httpserver/ConnectionBudget.h"
#include "services/httpserver/Http1Transport.h"
#include "services/httpserver/lazy/TlsModule.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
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

    // The socket while it is open; -1 after.
    int descriptor() const { return m_socket; }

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

    int m_socket;
    std::unique_ptr<TlsModule::Session> m_session;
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
// and offers the connections whose handshake finished. Every connection holds
// a place in the listener's ConnectionBudget from its accept to its end (the
// LAN server's rules by default: one user, so strict deadlines and a small
// share per address), which runs its handshake's and its heads' deadlines
// and chooses which connection makes room for a newcomer. The total also
// follows the file descriptors this process may open, so sockets that never
// start TLS, or never send a request, can neither lock phones out nor run the
// process out of descriptors.
class Http1TlsListener final : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 512;

    Http1TlsListener(const TlsModule &module, std::unique_ptr<TlsModule::Context> context, QObject *parent = nullptr);
    ~Http1TlsListener() override;

    // The total for a process that may open this many files.
    static int totalCapFor(qint64 fileLimit);
    // Raises this process's soft limit of open files to what the hard limit
    // allows (once); the connection cap follows the limit.
    static void raiseFileLimit();

    // Rules for the connections accepted from now on (the LAN server's by default).
    void setRules(const ConnectionBudget::Rules &rules);
    const ConnectionBudget &budget() const { return *m_budget; }
    // Open connections (handshaking or serving HTTP), all and of one peer.
    int connectionCount() const { return m_budget->count(); }
    int connectionCountOf(const QHostAddress &peer) const;
    // The most decrypted bytes any of its connections held for a reader at
    // once, closed ones included.
    qint64 mostHeldForReader() const;

Q_SIGNALS:
    // A connection ready for HTTP; the receiver takes it.
    void secured(Http1TlsStream *stream);

protected:
    void incomingConnection(qintptr socket) override;

private:
    void _logRefusal(const QString &peer, const char *why);

    const TlsModule &m_module;
    std::unique_ptr<TlsModule::Context> m_context;
    std::shared_ptr<ConnectionBudget> m_budget;
    QList<QPointer<Http1TlsStream>> m_streams;
    qint64 m_mostHeldByClosed = 0;
    qint64 m_lastRefusalLogMs = -1;
};
