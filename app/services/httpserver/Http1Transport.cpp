/*
 * Puts a Qt TCP or TLS socket behind the transport interface: calls are forwarded to the socket,
 * and its signals come back out as the transport's own. The socket is held by a guarded pointer,
 * so once it is gone reads give empty results and writes and closes do nothing. The trusted mark
 * lives in the base class and is passed on to the connection's place, which the virtual place()
 * looks up.
 */
#include "services/httpserver/Http1Transport.h"

#include "services/httpserver/ConnectionPlace.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <sys/ioctl.h>

ConnectionPlace *Http1Transport::place() const
{
    return ConnectionPlace::of(this);
}

void Http1Transport::markTrusted()
{
    m_trusted = true;
    // place() is virtual: a socket transport finds the place kept for its socket, not for itself.
    // Null means there is no place to tell.
    if (ConnectionPlace *own = place()) own->prove();
}

Http1SocketTransport::Http1SocketTransport(QTcpSocket *socket, QObject *parent)
    : Http1Transport(parent), m_socket(socket)
{
    socket->setParent(this);
    // Streamed events go out as they come, not held back for a fuller packet.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &Http1Transport::readyRead);
    connect(socket, &QTcpSocket::disconnected, this, &Http1Transport::disconnected);
    connect(socket, &QTcpSocket::bytesWritten, this, &Http1Transport::bytesWritten);
    // Over TLS, bytes leave in two steps, encryption and then the socket, so both signals are
    // relayed. Listeners may hear twice about the same data and should ask pendingBytes() for the
    // amount.
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &Http1Transport::bytesWritten);
}

Http1SocketTransport::~Http1SocketTransport()
{
    // The child socket is deleted only after this body, in the QObject destructor. Cutting its
    // signals first keeps a late disconnected() from being relayed out of a half-destroyed
    // transport.
    if (m_socket) m_socket->disconnect(this);
}

bool Http1SocketTransport::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QHostAddress Http1SocketTransport::peerAddress() const
{
    return m_socket ? m_socket->peerAddress() : QHostAddress();
}

qint64 Http1SocketTransport::bytesAvailable() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

QByteArray Http1SocketTransport::readAll()
{
    return m_socket ? m_socket->readAll() : QByteArray();
}

void Http1SocketTransport::write(const QByteArray &bytes)
{
    // A socket the peer closed takes nothing more (its end is told on the
    // event loop, after the caller's writes).
    if (m_socket && m_socket->isOpen()) m_socket->write(bytes);
}

qint64 Http1SocketTransport::pendingBytes() const
{
    if (!m_socket) return 0;
    qint64 pending = m_socket->bytesToWrite();
    // Plain bytes not yet encrypted plus encrypted bytes not yet sent: 1000 and 300 give 1300.
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket.data())) pending += ssl->encryptedBytesToWrite();
    return pending;
}

void Http1SocketTransport::flush()
{
    if (m_socket) m_socket->flush();
}

void Http1SocketTransport::abort()
{
    if (m_socket) m_socket->abort();
}

void Http1SocketTransport::disconnectFromHost()
{
    if (m_socket) m_socket->disconnectFromHost();
}

bool Http1SocketTransport::inputWaiting() const
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) return false;
    if (m_socket->bytesAvailable() > 0) return true;
    int waiting = 0;
    const qintptr descriptor = m_socket->socketDescriptor();
    // Asks the kernel for bytes Qt has not read yet; bytesAvailable() above sees only Qt's own
    // buffer.
    return descriptor >= 0 && ::ioctl(int(descriptor), FIONREAD, &waiting) == 0 && waiting > 0;
}

void Http1SocketTransport::takeWaitingInput()
{
    // Reads (and for TLS decrypts) what the socket holds, without waiting.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) m_socket->waitForReadyRead(0);
}

ConnectionPlace *Http1SocketTransport::place() const
{
    return ConnectionPlace::of(m_socket.data());
}

qsizetype Http1SocketTransport::writePieceBytes() const
{
    return qobject_cast<const QSslSocket *>(m_socket.data()) ? 64 * 1024 : 0;
}
