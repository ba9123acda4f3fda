#pragma once

#include <QAbstractSocket>
#include <chrono>
#include <qcoro/qcorotask.h>

// Waits for a connection attempt to end: true once connected, false as soon as
// it fails (a refused port answers at once) or when the time is up. QCoro's own
// connect wait hears only success and so waits out the whole time on a refusal.
namespace SocketConnect
{
// The socket must already be connecting (or be connected).
QCoro::Task<bool> waitConnected(QAbstractSocket &socket, std::chrono::milliseconds timeout);
QCoro::Task<bool> connectWithin(QAbstractSocket &socket, const QHostAddress &address, quint16 port,
                                std::chrono::milliseconds timeout);
} // namespace SocketConnect
