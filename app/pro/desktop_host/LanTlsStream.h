#pragma once

#include "pro/desktop_host/Http1Transport.h"
#include "pro/desktop_host/lazy/TlsModule.h"

#include <QByteArray>
#include <QList>
#include <QTcpServer>

#include <memory>

class QSocketNotifier;

// One TLS connection of the LAN server on a socket of its own: OpenSSL reads
// and writes the non-blocking socket directly, body pieces are encrypted
// straight from the buffers they came in (small ones, such as chunk size
// lines, gathered into full records), and nothing is copied into a Qt socket
// buffer. Runs on the event loop through socket notifiers.
class LanTlsStream final : public Http1Transport
{
    Q_OBJECT
public:
    // Plain bytes are cut into records of this size.
    static constexpr qsizetype kRecordBytes = 16384;

    // Takes the connected socket; the handshake starts on the event loop.
    LanTlsStream(int socket, std::unique_ptr<TlsModule::Session> session, QObject *parent = nullptr);
    ~LanTlsStream() override;

    bool isEncrypted() const { return m_state == State::open || m_state == State::closing; }

    bool isConnected() const override { return isEncrypted(); }
    QHostAddress peerAddress() const override { return m_peer; }
    qint64 bytesAvailable() const override { return m_in.size(); }
    QByteArray readAll() override;
    void write(const QByteArray &bytes) override;
    // Plain bytes not encrypted yet and records the socket has not taken.
    qint64 pendingBytes() const override;
    void flush() override;
    void abort() override;
    void disconnectFromHost() override;

Q_SIGNALS:
    void encrypted();
    // The handshake failed or the peer left before it ended.
    void handshakeFailed(const QString &why);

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
    // Pieces to write, the first one from m_offset on, and a gathered record.
    QList<QByteArray> m_out;
    qsizetype m_offset = 0;
    QByteArray m_record;
    qint64 m_pending = 0;
    // The write OpenSSL asked to repeat (wantWrite): the same bytes again.
    const char *m_retryFrom = nullptr;
    qsizetype m_retrySize = 0;
    bool m_readWantsWrite = false;
    bool m_writeWantsRead = false;
    bool m_flushQueued = false;
    bool m_flushing = false;
};

// The LAN server's listener: accepts TCP connections, runs each TLS handshake
// (at most kMaxHandshakes at a time, each within kHandshakeTimeoutMs) and
// offers the connections whose handshake finished.
class LanTlsListener final : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kMaxHandshakes = 32;
    static constexpr int kHandshakeTimeoutMs = 5000;

    LanTlsListener(const TlsModule &module, std::unique_ptr<TlsModule::Context> context, QObject *parent = nullptr);
    ~LanTlsListener() override;

Q_SIGNALS:
    // A connection ready for HTTP; the receiver takes it.
    void secured(LanTlsStream *stream);

protected:
    void incomingConnection(qintptr socket) override;

private:
    const TlsModule &m_module;
    std::unique_ptr<TlsModule::Context> m_context;
    int m_handshakes = 0;
};
