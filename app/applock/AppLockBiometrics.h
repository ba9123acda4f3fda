#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

enum class AppLockBiometricKind { face, fingerprint, generic };

// The platform's biometric unlock. This desktop has no biometric service the lock
// can use, so it reports "not available" and the PIN is the way in.
namespace AppLockBiometrics
{
QCoro::Task<bool> isAvailable();
QCoro::Task<AppLockBiometricKind> kind();
QCoro::Task<bool> authenticate(QString reason);
} // namespace AppLockBiometrics

// "Face unlock", "Touch ID" or "biometrics" in the user's language.
QString appLockBiometricMethodName(AppLockBiometricKind kind);
