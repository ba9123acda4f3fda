#pragma once

#include "services/httpserver/ConnectionBudget.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// One connection's place in a ConnectionBudget, from its accept to its end:
// a child of the object that owns the connection (the socket or stream),
// told by the listener and the HTTP layer what the connection is doing, and
// running the budget's deadline for it. The place is given back once,
// whichever way the connection ends (closed by either side, cut by a
// deadline, evicted, or its owner destroyed).
class ConnectionPlace final : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        // Ends the connection now (without deleting anything inside the call).
        std::function<void()> cut;
        // Reads what the peer sent that the event loop has not come to yet:
        // a deadline is judged on what is at the door too.
        std::function<void()> takeWaitingInput;
        // Whether bytes still wait unread (then the event loop gets one turn
        // to come to them before the deadline is judged).
        std::function<bool()> inputWaiting;
        // Bytes the peer sent so far, while the handshake runs.
        std::function<qint64()> handshakeBytes;
        // Bytes of the head that wait unread with the owner, if any.
        std::function<qint64()> headBytes;
    };

    // A place for a connection from `address`, a child of `owner`; null when
    // the budget has no room (then `*refused` says why). Connections whose
    // places the newcomer took are cut first.
    static ConnectionPlace *admit(const std::shared_ptr<ConnectionBudget> &budget, const QString &address,
                                  QObject *owner, Hooks hooks, bool addressPending = false,
                                  const char **refused = nullptr);
    ~ConnectionPlace() override;

    // The place of a connection's owner (a direct child), if it has one.
    static ConnectionPlace *of(const QObject *owner);

    const ConnectionBudget::Rules &rules() const { return m_budget->rules(); }
    ConnectionBudget::Phase phase() const { return m_budget->phase(m_id); }
    bool isHeld() const { return !m_released; }
    ConnectionBudget::Id id() const { return m_id; }

    // The client behind a trusted proxy; false when its address holds its
    // share already (the place is given back, the caller closes).
    bool setAddress(const QString &address);
    void handshakeDone();
    // Bytes of the head under way so far (the first of a next head starts its clock).
    void headBytes(qint64 bytes);
    void headDone();
    // The answer is out and the connection stays: the wait for a next head.
    void waitForHead();
    // The connection is closing with nothing left to send: it holds no
    // request any more, so it may make room (as one waiting for a head may).
    void ending() { waitForHead(); }
    void prove();
    // Bytes of answers that wait on the reader now.
    void answerQueued(qint64 bytes);
    // The connection ended: the place goes back (once).
    void release();
    // The budget took the place back for another connection: cut it.
    void cutByBudget();

    // The budget's clock: steady milliseconds without the spans in which the
    // event loop did not run (a busy or stopped host is no peer's fault).
    static qint64 monotonicMs();
    // Bytes the kernel took from the peer on a TCP socket; -1 when it does not tell.
    static qint64 kernelBytesReceived(qintptr descriptor);

Q_SIGNALS:
    // Given back (once).
    void released();

private:
    ConnectionPlace(std::shared_ptr<ConnectionBudget> budget, ConnectionBudget::Id id, Hooks hooks, QObject *owner);
    void _arm();
    void _onDeadline();

    std::shared_ptr<ConnectionBudget> m_budget;
    ConnectionBudget::Id m_id;
    Hooks m_hooks;
    QTimer m_deadline;
    bool m_released = false;
    bool m_deferred = false;
};
