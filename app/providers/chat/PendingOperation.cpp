/*
 * Lets an operation finish once: flag and error are set before the signal, so late callers skip
 * the wait and woken ones read the final result.
 */
#include "providers/chat/PendingOperation.h"
#include "utils/NextSignal.h"

#include <qcoro/qcorotask.h>

void PendingOperation::finish(std::exception_ptr error)
{
    if (m_done) return;
    m_done = true;
    m_error = error;
    Q_EMIT finished();
}

QCoro::Task<> PendingOperation::wait(std::shared_ptr<PendingOperation> op, bool rethrow)
{
    if (!op) co_return;
    if (!op->isDone()) co_await NextSignal(op.get(), &PendingOperation::finished);
    if (rethrow && op->error()) std::rethrow_exception(op->error());
}
