#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

class ConnectionPlace;
class QTcpSocket;

// The byte stream under an Http1Connection: Qt's TCP or TLS socket, or the
// LAN server's own TLS stream. Writes never block; what the peer has not
// taken yet is pending.
class Http1Transport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isConnected() const = 0;
    virtual QHostAddress peerAddress() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;
    // Keeps a reference to `bytes` until they are written where it can.
    virtual void write(const QByteArray &bytes) = 0;
    // Written bytes the peer has not taken yet.
    virtual qint64 pendingBytes() const = 0;
    // Pushes out what the peer takes now.
    virtual void flush() = 0;
    // Cuts the connection at once; disconnected() follows if it was open.
    virtual void abort() = 0;
    // Closes once the pending bytes are out.
    virtual void disconnectFromHost() = 0;
    // Whether the peer sent bytes this transport has not taken in yet (a busy
    // event loop may not have come to them), and taking them in now: a wait
    // that runs out with the peer's bytes at the door is not the peer's fault.
    virtual bool inputWaiting() const = 0;
    virtual void takeWaitingInput() = 0;

    // The connection's place in its server's budget, if the server keeps one.
    virtual ConnectionPlace *place() const;
    // Writes at most this many bytes ahead of what the peer took (0: any
    // write at once, held without a copy).
    virtual qsizetype writePieceBytes() const { return 0; }

    // The peer has shown the session's credentials on this connection; a
    // server short of connections closes others first.
    bool isTrusted() const { return m_trusted; }
    void markTrusted();

Q_SIGNALS:
    void readyRead();
    // Some pending bytes went out.
    void bytesWritten();
    void disconnected();

private:
    bool m_trusted = false;
};

// A QTcpSocket (or QSslSocket) as a transport; takes the socket.
class Http1SocketTransport final : public Http1Transport
{
    Q_OBJECT
public:
    explicit Http1SocketTransport(QTcpSocket *socket, QObject *parent = nullptr);
    ~Http1SocketTransport() override;

    bool isConnected() const override;
    QHostAddress peerAddress() const override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    void write(const QByteArray &bytes) override;
    qint64 pendingBytes() const override;
    void flush() override;
    void abort() override;
    void disconnectFromHost() override;
    bool inputWaiting() const override;
    void takeWaitingInput() override;
    // The place the socket's listener gave it.
    ConnectionPlace *place() const override;
    // TLS: OpenSSL encrypts all of a write at once into a buffer that keeps
    // that size for the connection's life, so answers go in pieces.
    qsizetype writePieceBytes() const override;

private:
    QPointer<QTcpSocket> m_socket;
};
