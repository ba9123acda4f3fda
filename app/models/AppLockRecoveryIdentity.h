#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The signed-in cloud account as the lock sees it (absent for guests).
struct AppLockRecoveryIdentity {
    QString uid;
    std::optional<QString> email;
    std::optional<bool> emailVerified;
    std::optional<QDateTime> lastSignInTime;
};
