#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>

// Awaits the next emission of a signal without arguments. The coroutine resumes
// inside the emission, through a direct connection that is cut first. QCoro's
// qCoro(object, signal) resumes through a queued call instead: when the signal
// fires twice before the first call is delivered, the second call reaches an
// awaiter that is already gone (a heap use-after-free).
template <typename T> class NextSignal
{
public:
    NextSignal(T *sender, void (T::*signal)()) : m_sender(sender), m_signal(signal) {}

    // A sender that is gone never emits again: nothing to wait for.
    bool await_ready() const noexcept { return m_sender.isNull(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_connection = QObject::connect(
            m_sender.data(), m_signal, m_sender.data(),
            [this, awaiting] {
                QObject::disconnect(m_connection);
                awaiting.resume();
            },
            Qt::DirectConnection);
    }
    void await_resume() const noexcept {}

private:
    QPointer<T> m_sender;
    void (T::*m_signal)();
    QMetaObject::Connection m_connection;
};
