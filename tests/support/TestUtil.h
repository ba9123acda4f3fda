#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace TestUtil
{

// Reads a file under tests/fixtures/.
QByteArray fixture(const QString &relativePath);

// A port on 127.0.0.1 that nothing listens on now. The kernel never hands it
// out on its own, so it stays free until the caller binds it, and a
// connection to it is refused, never made to itself. 0 when there is none.
int freeLoopbackPort();
quint16 closedPort();

// The message of what the task throws, or "<no failure>". QCoro's waitFor never
// returns when the awaited task throws, so failures are caught inside a coroutine.
template <typename T> QCoro::Task<QString> catchFailure(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QStringLiteral("<no failure>");
}

namespace detail
{
// QCoro's waitFor never returns when the awaited task throws, so the task runs
// inside a wrapper that catches and hands the exception back to the caller.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
}

inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace detail

// Runs a coroutine to its end on the event loop (tests only); an exception the
// coroutine throws is rethrown here.
template <typename T> T await(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::capture(std::move(task), error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor(detail::capture(std::move(task), result, error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace TestUtil
