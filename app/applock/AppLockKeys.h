#pragma once

#include <QString>

// The app lock's preference keys, all under "app_lock.".
namespace AppLockKeys
{
inline const QString enabled = QStringLiteral("app_lock.enabled");
inline const QString pinLength = QStringLiteral("app_lock.pin_length");
inline const QString timeout = QStringLiteral("app_lock.timeout_seconds");
// The older single-HMAC verifier; read once, then moved to the secure store.
inline const QString legacySalt = QStringLiteral("app_lock.salt");
inline const QString legacyHash = QStringLiteral("app_lock.hash");
// Set while a verifier is in the secure store (so a locked keyring keeps the app locked).
inline const QString verifierStored = QStringLiteral("app_lock.verifier_in_secure_store");
inline const QString failedAttempts = QStringLiteral("app_lock.failed_attempts");
inline const QString lockoutUntil = QStringLiteral("app_lock.lockout_until_ms");
// "<boot id> <boot-clock deadline>": the lockout's end on the clock the user cannot set.
inline const QString lockoutBoot = QStringLiteral("app_lock.lockout_boot");
inline const QString biometrics = QStringLiteral("app_lock.biometrics");
inline const QString recoveryUid = QStringLiteral("app_lock.recovery_uid");
inline const QString recoveryEmail = QStringLiteral("app_lock.recovery_email");
inline const QString recoveryUntil = QStringLiteral("app_lock.recovery_until_ms");
} // namespace AppLockKeys
