#pragma once

#include <QString>
#include <optional>

// The app lock's pure rules: PIN format, allowed lengths and relock times, when to
// ask for the PIN again and when wrong PINs lock PIN entry out. Times are
// milliseconds of one monotonic clock.
namespace AppLockPolicy
{
inline constexpr int kLockoutMs = 30'000;
inline constexpr int kLockoutEvery = 5;
inline constexpr int kUnlockGraceMs = 1600;
inline constexpr int kAutoBiometricsPauseMs = 2000;

// Length 4 or 6, exactly that many ASCII digits.
bool isValidPin(const QString &pin, int length);
// 4 and 6 are kept, anything else is 4.
int normalizePinLength(qint64 length);
// One of 0, 15, 60, 300, 900, 3600 is kept, anything else is 0.
int normalizeTimeout(qint64 seconds);
// Ask again when the lock is on with a PIN and the app was away at least the relock
// time; an elapsed time below zero never asks.
bool shouldAskForPin(std::optional<qint64> leftAtMs, bool enabled, bool hasPin, qint64 nowMs, qint64 timeoutSeconds);
// Every 5th consecutive wrong PIN starts a 30-second lockout.
std::optional<qint64> lockoutUntilAfterFailure(int failedCount, qint64 nowMs);
} // namespace AppLockPolicy
