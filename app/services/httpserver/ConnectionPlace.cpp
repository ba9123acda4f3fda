#include "services/httpserver/ConnectionPlace.h"

#include <QCoreApplication>
#include <QPointer>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <utility>

namespace
{
// Long enough for a busy event loop to come to a socket whose bytes wait.
constexpr int kDeferMs = 50;

// The peers' clock: steady time without the spans in which this thread's
// event loop did not run (the host was busy elsewhere, or stopped), which
// are no peer's fault. A tick while places exist shows such a span as its
// lateness; code running after one sees it before the next tick does.
constexpr int kClockTickMs = 100;
constexpr int kClockSlackMs = 150;

struct PeerClock {
    QPointer<QTimer> tick;
    qint64 lastTickMs = -1;
    qint64 stalledMs = 0;
    int places = 0;
};

// Places live on the thread of the servers' event loop only.
PeerClock &peerClock()
{
    static PeerClock clock;
    return clock;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 peerClockGap(const PeerClock &clock, qint64 nowMs)
{
    if (clock.lastTickMs < 0) return 0;
    return std::max<qint64>(0, nowMs - clock.lastTickMs - kClockTickMs - kClockSlackMs);
}

void peerClockTick()
{
    PeerClock &clock = peerClock();
    const qint64 now = steadyMs();
    clock.stalledMs += peerClockGap(clock, now);
    clock.lastTickMs = now;
}

void peerClockJoin()
{
    PeerClock &clock = peerClock();
    if (clock.places++ > 0) return;
    if (!clock.tick) {
        clock.tick = new QTimer(QCoreApplication::instance());
        QObject::connect(clock.tick, &QTimer::timeout, clock.tick, &peerClockTick);
    }
    clock.lastTickMs = steadyMs();
    clock.tick->start(kClockTickMs);
}

void peerClockLeave()
{
    PeerClock &clock = peerClock();
    if (--clock.places > 0) return;
    // Nothing to wait for: an idle host runs no timer, and the idle span is no stall.
    if (clock.tick) clock.tick->stop();
    clock.lastTickMs = -1;
}

} // namespace

ConnectionPlace *ConnectionPlace::admit(const std::shared_ptr<ConnectionBudget> &budget, const QString &address,
                                        QObject *owner, Hooks hooks, bool addressPending, const char **refused)
{
    const ConnectionBudget::Admission admission = budget->admit(address, monotonicMs(), addressPending);
    if (admission.id == 0) {
        if (refused) *refused = admission.refused;
        return nullptr;
    }
    return new ConnectionPlace(budget, admission.id, std::move(hooks), owner);
}

ConnectionPlace::ConnectionPlace(std::shared_ptr<ConnectionBudget> budget, ConnectionBudget::Id id, Hooks hooks,
                                 QObject *owner)
    : QObject(owner), m_budget(std::move(budget)), m_id(id), m_hooks(std::move(hooks))
{
    peerClockJoin();
    m_budget->attach(m_id, this);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &ConnectionPlace::_onDeadline);
    _arm();
}

ConnectionPlace::~ConnectionPlace()
{
    release();
    peerClockLeave();
}

ConnectionPlace *ConnectionPlace::of(const QObject *owner)
{
    return owner ? owner->findChild<ConnectionPlace *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

qint64 ConnectionPlace::monotonicMs()
{
    const PeerClock &clock = peerClock();
    const qint64 now = steadyMs();
    return now - clock.stalledMs - peerClockGap(clock, now);
}

qint64 ConnectionPlace::kernelBytesReceived(qintptr descriptor)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (descriptor < 0 || ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return -1;
    return qint64(std::min<quint64>(info.tcpi_bytes_received, quint64(std::numeric_limits<qint64>::max())));
}

bool ConnectionPlace::setAddress(const QString &address)
{
    if (m_released) return false;
    if (m_budget->setAddress(m_id, address)) return true;
    release();
    return false;
}

void ConnectionPlace::handshakeDone()
{
    if (m_released) return;
    m_budget->handshakeDone(m_id, monotonicMs());
    _arm();
}

void ConnectionPlace::headBytes(qint64 bytes)
{
    if (m_released) return;
    const bool wasIdle = phase() == ConnectionBudget::Phase::idle;
    m_budget->setHeadBytes(m_id, bytes, monotonicMs());
    if (wasIdle) _arm();
}

void ConnectionPlace::headDone()
{
    if (m_released) return;
    m_budget->headDone(m_id);
    _arm();
}

void ConnectionPlace::waitForHead()
{
    if (m_released) return;
    m_budget->waitForHead(m_id, monotonicMs());
    _arm();
}

void ConnectionPlace::prove()
{
    if (m_released) return;
    m_budget->prove(m_id);
    _arm();
}

void ConnectionPlace::answerQueued(qint64 bytes)
{
    if (m_released) return;
    // Other connections' answers may be cut here (the budget cuts them).
    m_budget->answerQueued(m_id, bytes, monotonicMs());
}

void ConnectionPlace::release()
{
    if (m_released) return;
    m_released = true;
    m_deadline.stop();
    m_budget->release(m_id);
    Q_EMIT released();
}

void ConnectionPlace::cutByBudget()
{
    // The budget has forgotten the place already.
    if (!m_released) {
        m_released = true;
        m_deadline.stop();
        Q_EMIT released();
    }
    if (m_hooks.cut) m_hooks.cut();
}

void ConnectionPlace::_arm()
{
    m_deferred = false;
    const qint64 deadline = m_released ? -1 : m_budget->deadline(m_id);
    if (deadline < 0) {
        m_deadline.stop();
        return;
    }
    m_deadline.start(int(std::clamp<qint64>(deadline - monotonicMs(), 0, std::numeric_limits<int>::max() / 2)));
}

void ConnectionPlace::_onDeadline()
{
    const QPointer<ConnectionPlace> self(this);
    // What the peer sent meanwhile is read first: on a busy host the timer
    // can come before the socket's turn.
    if (m_hooks.takeWaitingInput) m_hooks.takeWaitingInput();
    if (!self || m_released) return;
    if (!m_deferred && m_hooks.inputWaiting && m_hooks.inputWaiting()) {
        m_deferred = true;
        m_deadline.start(kDeferMs);
        return;
    }
    m_deferred = false;
    const qint64 now = monotonicMs();
    if (phase() == ConnectionBudget::Phase::handshake && m_hooks.handshakeBytes)
        m_budget->setHandshakeBytes(m_id, m_hooks.handshakeBytes());
    if (m_hooks.headBytes) {
        const qint64 waiting = m_hooks.headBytes();
        if (phase() == ConnectionBudget::Phase::head) m_budget->setHeadBytes(m_id, waiting, now);
    }
    const qint64 deadline = m_budget->deadline(m_id);
    if (deadline < 0) return;
    if (now < deadline) {
        m_deadline.start(int(std::min<qint64>(deadline - now, std::numeric_limits<int>::max() / 2)));
        return;
    }
    release();
    if (m_hooks.cut) m_hooks.cut();
}
