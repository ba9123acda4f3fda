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
    // Connects to the service; throws std::runtime_error when it cannot be reached.
    virtual QCoro::Task<void> initialize() = 0;
    // The user's answer to a permission request; none when the facility is not
    // there or answers nothing.
    virtual QCoro::Task<std::optional<bool>> requestPermission() = 0;
    // Shows one notification; false when the service refused it.
    virtual QCoro::Task<bool> show(QString title, QString body) = 0;
};
