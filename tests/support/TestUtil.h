#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace TestUtil {

// Reads a file under tests/fixtures/.
QByteArray fixture(const QString &relativePath);

// Runs a coroutine to its end on the event loop (tests only).
template<typename T>
T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace TestUtil
