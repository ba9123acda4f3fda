/*
 * Declares the recovery steps and the rules that choose between them. The functions read no clock
 * or account themselves: the caller passes in the current time and the account's state.
 */
#pragma once

#include "models/AppLockRecoveryIdentity.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Apart from unavailable, the values follow the order in which status() tests them, ending in
// ready.
enum class AppLockRecoveryStatus { unavailable, needsSignIn, wrongAccount, needsEmailVerify, needsReauth, ready };

// Pure rules of PIN recovery through the bound cloud account.
namespace AppLockRecovery
{
inline constexpr qint64 kRecentSignInSeconds = 300;
inline constexpr qint64 kGrantSeconds = 900;

AppLockRecoveryStatus status(const std::optional<QString> &boundUid, const std::optional<QString> &currentUid,
                             std::optional<bool> emailVerified, bool hasGrant,
                             const std::optional<QDateTime> &lastSignInTime, const QDateTime &now, bool freshAuth,
                             bool signedIn);
// False without a sign-in time.
bool isRecentSignIn(const std::optional<QDateTime> &lastSignInTime, const QDateTime &now);
// Ids are compared trimmed, and a blank bound id matches nothing.
bool matchesBound(const std::optional<QString> &boundUid, const std::optional<QString> &currentUid);
QDateTime grantUntil(const QDateTime &now);
bool grantIsActive(const QDateTime &now, const std::optional<QDateTime> &until);
} // namespace AppLockRecovery
