#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The cloud back-end's current user as the account screens see it.
struct CloudUser {
    QString uid;
    bool isAnonymous = true;
    std::optional<QString> email;
    bool emailVerified = false;
    // Linked sign-in providers ("password", "google.com", "apple.com").
    QStringList providers;
    std::optional<QString> displayName;
    std::optional<QDateTime> lastSignInTime;

    // A guest: no user, or an anonymous one without a linked provider.
    static bool isGuest(const std::optional<CloudUser> &user)
    {
        return !user || (user->isAnonymous && user->providers.isEmpty());
    }
};
