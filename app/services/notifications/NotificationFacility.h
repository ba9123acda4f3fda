#pragma once

#include <QString>

#include <qcoro/qcorofwd.h>

#include <optional>

// The operating system's local notifications as the app uses them; tests give
// their own.
class NotificationFacility
{
public:
    virtual ~NotificationFacility() = default;
    // Connects to the service: none once it answers, else why it could not.
    // A desktop without the service is an ordinary case, so it is an answer
    // rather than an exception (the first exception a process throws also
    // reads in the unwind tables of every library on its stack).
    virtual QCoro::Task<std::optional<QString>> initialize() = 0;
    // The user's answer to a permission request; none when the facility is not
    // there or answers nothing.
    virtual QCoro::Task<std::optional<bool>> requestPermission() = 0;
    // Shows one notification; false when the service refused it.
    virtual QCoro::Task<bool> show(QString title, QString body) = 0;
};
