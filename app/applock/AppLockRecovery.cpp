/*
 * Decides how far a user is from resetting the PIN through the bound account, and how long a grant
 * lasts. status() returns the first unmet step, so its checks run in the order the user must
 * satisfy them.
 */
#include "applock/AppLockRecovery.h"

namespace AppLockRecovery
{

AppLockRecoveryStatus status(const std::optional<QString> &boundUid, const std::optional<QString> &currentUid,
                             std::optional<bool> emailVerified, bool hasGrant,
                             const std::optional<QDateTime> &lastSignInTime, const QDateTime &now, bool freshAuth,
                             bool signedIn)
{
    // An active grant outranks the account checks, so a later sign-out does not interrupt it.
    if (hasGrant) return AppLockRecoveryStatus::ready;
    if (!boundUid || boundUid->trimmed().isEmpty()) return AppLockRecoveryStatus::unavailable;
    if (!signedIn) return AppLockRecoveryStatus::needsSignIn;
    if (!matchesBound(boundUid, currentUid)) return AppLockRecoveryStatus::wrongAccount;
    // An unknown state (nullopt) also differs from true and counts as unverified.
    if (emailVerified != true) return AppLockRecoveryStatus::needsEmailVerify;
    if (!freshAuth && !isRecentSignIn(lastSignInTime, now)) return AppLockRecoveryStatus::needsReauth;
    return AppLockRecoveryStatus::ready;
}

bool isRecentSignIn(const std::optional<QDateTime> &lastSignInTime, const QDateTime &now)
{
    if (!lastSignInTime) return false;
    const qint64 elapsedMs = lastSignInTime->msecsTo(now);
    // Exactly 300,000 ms still counts as recent; a sign-in time in the future does not.
    return elapsedMs >= 0 && elapsedMs <= kRecentSignInSeconds * 1000;
}

bool matchesBound(const std::optional<QString> &boundUid, const std::optional<QString> &currentUid)
{
    if (!boundUid || !currentUid) return false;
    const QString a = boundUid->trimmed();
    return !a.isEmpty() && a == currentUid->trimmed();
}

QDateTime grantUntil(const QDateTime &now)
{
    return now.addSecs(kGrantSeconds);
}

bool grantIsActive(const QDateTime &now, const std::optional<QDateTime> &until)
{
    return until && now < *until;
}

} // namespace AppLockRecovery
