/*
 * Answers account questions from the back-end's current user and runs sign-in, password reset and
 * sign-out over that same back-end. The queries read currentUser() afresh on each call, so they
 * keep no account state here. A failed sign-in ends as false, with its details left in
 * m_lastErrorCode or m_lastGoogleError, while a failed password reset reaches the awaiting caller
 * as an exception.
 */
#include "services/backup/CloudBackupService.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudUser.h"

#include <QDebug>

#include <algorithm>
#include <exception>

CloudBackupService::CloudBackupService(CloudBackend &backend) : m_backend(backend) {}

bool CloudBackupService::isSignedInUser(const std::optional<CloudUser> &user)
{
    if (!user) return false;
    if (!user->isAnonymous) return true;
    // A guest counts once a real sign-in method is linked to it.
    return std::any_of(user->providers.cbegin(), user->providers.cend(), [](const QString &id) {
        return id == QLatin1String("apple.com") || id == QLatin1String("google.com") || id == QLatin1String("password");
    });
}

bool CloudBackupService::isSignedIn() const
{
    return isSignedInUser(m_backend.currentUser());
}

QString CloudBackupService::signInMethod() const
{
    const std::optional<CloudUser> user = m_backend.currentUser();
    // The loop below dereferences user unchecked, so this test has to cover the case of no user as
    // well as an anonymous one.
    if (CloudUser::isGuest(user)) return QStringLiteral("Anonymous");
    // The first recognised provider in list order wins: an account with "password" then
    // "google.com" reports "Email". Unrecognised ones are passed over.
    for (const QString &provider : user->providers) {
        if (provider == QLatin1String("apple.com")) return QStringLiteral("Apple");
        if (provider == QLatin1String("google.com")) return QStringLiteral("Google");
        if (provider == QLatin1String("password")) return QStringLiteral("Email");
    }
    return QStringLiteral("Unknown");
}

std::optional<AppLockRecoveryIdentity> CloudBackupService::recoveryIdentity() const
{
    const std::optional<CloudUser> user = m_backend.currentUser();
    // Also returns here when there is no user, which is what makes the dereferences below valid.
    if (!isSignedInUser(user)) return std::nullopt;
    return AppLockRecoveryIdentity{.uid = user->uid,
                                   .email = user->email,
                                   .emailVerified = user->emailVerified,
                                   .lastSignInTime = user->lastSignInTime};
}

QCoro::Task<bool> CloudBackupService::signInWithApple()
{
    qWarning().noquote() << QStringLiteral("❌ Apple sign-in failed: not available on this platform");
    co_return false;
}

QCoro::Task<bool> CloudBackupService::signInWithGoogle()
{
    m_lastGoogleError = QStringLiteral("Google sign-in failed. Please try again, or use email sign-in.");
    qWarning().noquote() << QStringLiteral("❌ Google sign-in failed: not available on this platform");
    co_return false;
}

QCoro::Task<bool> CloudBackupService::signInWithEmail(QString email, QString password)
{
    // Cleared up front, so a success or a failure without a code never shows the code of an
    // earlier attempt.
    m_lastErrorCode.reset();
    try {
        // A signed-in account confirms its password instead (before a
        // sensitive action); a guest signs in.
        if (CloudUser::isGuest(m_backend.currentUser())) {
            co_await m_backend.signInWithEmail(email, password);
        } else {
            co_await m_backend.reauthenticateWithEmail(email, password);
        }
        co_return true;
    } catch (const CloudError &e) {
        m_lastErrorCode = e.code();
        qWarning().noquote() << QStringLiteral("❌ Email sign-in failed: ") + e.code();
    } catch (const std::exception &e) {
        // This failure carries no code, so the caller gets false with lastErrorCode() empty.
        qWarning().noquote() << QStringLiteral("❌ Email sign-in failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<void> CloudBackupService::sendPasswordResetEmail(QString email)
{
    // Deliberately uncaught here: the caller must handle the exception to tell the user that
    // sending failed.
    co_await m_backend.sendPasswordResetEmail(email);
}

QCoro::Task<void> CloudBackupService::signOut()
{
    try {
        co_await m_backend.signOutToGuest();
    } catch (const std::exception &e) {
        // The failure ends in the log. Callers that need to know whether sign-out worked must ask
        // isSignedIn() afterwards.
        qWarning().noquote() << QStringLiteral("❌ Sign-out failed: ") + QString::fromUtf8(e.what());
    }
}
