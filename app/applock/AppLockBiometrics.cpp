/*
 * Gives fixed answers to the biometric queries, so each coroutine finishes without waiting, and
 * turns a biometric kind into its localized name.
 */
#include "applock/AppLockBiometrics.h"

#include "l10n/AppLocalizations.h"

namespace AppLockBiometrics
{

QCoro::Task<bool> isAvailable()
{
    co_return false;
}

QCoro::Task<AppLockBiometricKind> kind()
{
    co_return AppLockBiometricKind::fingerprint;
}

QCoro::Task<bool> authenticate(QString reason)
{
    Q_UNUSED(reason);
    co_return false;
}

} // namespace AppLockBiometrics

QString appLockBiometricMethodName(AppLockBiometricKind kind)
{
    switch (kind) {
    case AppLockBiometricKind::face:
        return AppLocalizations::instance().text(QStringLiteral("appLockBiometricFace"));
    case AppLockBiometricKind::fingerprint:
        return AppLocalizations::instance().text(QStringLiteral("appLockBiometricTouchId"));
    case AppLockBiometricKind::generic:
        // Shares the return below the switch, which also covers a value outside the enumerators,
        // so a name comes back in every case.
        break;
    }
    return AppLocalizations::instance().text(QStringLiteral("appLockBiometricGeneric"));
}
