#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

// Lets a coroutine wait until some count of work in flight drops to nothing,
// woken by the owner of that count (`notify`) instead of polling it.
class IdleNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The owner calls this whenever the condition may have become true.
    void notify() { Q_EMIT changed(); }
    // Waits until `isIdle` holds, at most `deadlineMs`; false when the deadline passed first.
    QCoro::Task<bool> waitUntil(std::function<bool()> isIdle, int deadlineMs);

Q_SIGNALS:
    void changed();
};
