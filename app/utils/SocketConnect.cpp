/*
 * Waits until a socket is connected, has failed or runs out of time, by looking at its state again
 * after each change.
 */
#include "utils/SocketConnect.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <qcoro/qcorosignal.h>

namespace SocketConnect
{

QCoro::Task<bool> waitConnected(QAbstractSocket &socket, std::chrono::milliseconds timeout)
{
    // One deadline covers all state changes, so passing through several states does not extend the
    // wait.
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const QAbstractSocket::SocketState state = socket.state();
        if (state == QAbstractSocket::ConnectedState) co_return true;
        if (state == QAbstractSocket::UnconnectedState || deadline.hasExpired()) co_return false;
        // The floor of 1 keeps the wait positive if time runs out just after the check above.
        const auto left = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        const auto changed = co_await qCoro(&socket, &QAbstractSocket::stateChanged, left);
        // The state is read once more, as the connection may have completed just as the wait timed
        // out.
        if (!changed) co_return socket.state() == QAbstractSocket::ConnectedState;
    }
}

QCoro::Task<bool> connectWithin(QAbstractSocket &socket, const QHostAddress &address, quint16 port,
                                std::chrono::milliseconds timeout)
{
    socket.connectToHost(address, port);
    co_return co_await waitConnected(socket, timeout);
}

} // namespace SocketConnect
