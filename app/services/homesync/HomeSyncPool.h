#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace HomeSyncPool
{

// Runs `work` on a pool thread; its result, or the exception it threw, comes
// back to the awaiting thread as it was (a pool future would swap a plain
// exception for an anonymous one).
template <typename T> QCoro::Task<T> run(std::function<T()> work)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    using Shared = std::shared_ptr<Outcome>;
    QFuture<Shared> future = QtConcurrent::run(QThreadPool::globalInstance(), [work]() -> Shared {
        Shared outcome = std::make_shared<Outcome>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    });
    const Shared outcome = co_await future;
    if (outcome->error) std::rethrow_exception(outcome->error);
    T value = std::move(*outcome->value);
    co_return value;
}

} // namespace HomeSyncPool
