#pragma once

#include <QObject>
#include <exception>

#include <qcoro/qcorotask.h>

// An operation in flight that later callers can wait for (a coroutine task can
// be awaited only once, so the engine's "wait for the pending creation" goes
// through this marker instead).
class PendingOperation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isDone() const { return m_done; }
    std::exception_ptr error() const { return m_error; }
    void finish(std::exception_ptr error = nullptr);

    // Completes when the operation has finished; rethrows its error when asked.
    static QCoro::Task<> wait(std::shared_ptr<PendingOperation> op, bool rethrow);

Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
    std::exception_ptr m_error;
};
