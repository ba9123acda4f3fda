#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <tuple>
#include <type_traits>

// Awaits the next emission of a signal and gives its arguments (as a tuple; a
// default tuple when the sender is gone). The coroutine resumes inside the
// emission, through a direct connection that is cut first. QCoro's
// qCoro(object, signal) resumes through a queued call instead: when the signal
// fires twice before the first call is delivered, the second call reaches an
// awaiter that is already gone (a heap use-after-free, or a second resume of
// a coroutine that waits elsewhere by then).
//
// With a timeout (ms, >= 0) it also resumes when the time is up; timedOut()
// then tells so.
//
// A sender destroyed while the coroutine waits leaves it suspended for good
// (its frame is never freed) unless it was built with WhenSenderGone::Resume:
// then it resumes with a default tuple inside the sender's destroyed signal,
// where a QPointer to the sender already reads null. Only coroutines that
// check such a pointer after every wait may ask for that.
enum class WhenSenderGone { KeepWaiting, Resume };

template <typename T, typename... Args> class NextSignal
{
public:
    using Values = std::tuple<std::decay_t<Args>...>;

    NextSignal(T *sender, void (T::*signal)(Args...), int timeoutMs = -1)
        : m_sender(sender), m_signal(signal), m_timeoutMs(timeoutMs)
    {
    }
    NextSignal(T *sender, void (T::*signal)(Args...), WhenSenderGone gone)
        : m_sender(sender), m_signal(signal), m_timeoutMs(-1), m_gone(gone)
    {
    }
    // Moved only before it waits (the coroutine machinery takes it by value).
    NextSignal(NextSignal &&other) noexcept
        : m_sender(other.m_sender), m_signal(other.m_signal), m_timeoutMs(other.m_timeoutMs), m_gone(other.m_gone)
    {
    }
    NextSignal(const NextSignal &) = delete;
    NextSignal &operator=(const NextSignal &) = delete;
    NextSignal &operator=(NextSignal &&) = delete;
    // A coroutine destroyed while it waits must not be resumed later.
    ~NextSignal()
    {
        cut();
        // The coroutine may end inside the timer's own signal: delete it later.
        if (m_timer) m_timer->deleteLater();
    }

    // A sender that is gone never emits again: nothing to wait for.
    bool await_ready() const noexcept { return m_sender.isNull(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_connection = QObject::connect(
            m_sender.data(), m_signal, m_sender.data(),
            [this, awaiting](Args... args) {
                cut();
                m_values = Values(args...);
                awaiting.resume();
            },
            Qt::DirectConnection);
        if (m_gone == WhenSenderGone::Resume) {
            // No context object: the sender is that object, and it is going.
            m_goneConnection = QObject::connect(m_sender.data(), &QObject::destroyed, [this, awaiting] {
                cut();
                awaiting.resume();
            });
        }
        if (m_timeoutMs >= 0) {
            m_timer = new QTimer;
            m_timer->setSingleShot(true);
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, awaiting] {
                cut();
                m_timedOut = true;
                awaiting.resume();
            });
            m_timer->start(m_timeoutMs);
        }
    }
    auto await_resume() const
    {
        if constexpr (sizeof...(Args) == 0)
            return;
        else
            return m_values;
    }

    bool timedOut() const { return m_timedOut; }

private:
    void cut()
    {
        QObject::disconnect(m_connection);
        QObject::disconnect(m_goneConnection);
        if (m_timer) m_timer->stop();
    }

    QPointer<T> m_sender;
    void (T::*m_signal)(Args...);
    int m_timeoutMs;
    WhenSenderGone m_gone = WhenSenderGone::KeepWaiting;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_goneConnection;
    QTimer *m_timer = nullptr;
    Values m_values{};
    bool m_timedOut = false;
};
