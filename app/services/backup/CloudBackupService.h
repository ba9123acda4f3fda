#pragma once

#include "models/AppLockRecoveryIdentity.h"
#include "services/cloud/CloudUser.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class CloudBackend;

// The backup subsystem's account layer, as far as the account screen and the
// app lock use it: who is signed in and how, e-mail sign-in, password reset and
// signing out to a new guest. Apple and Google sign-in need their platform
// services, which this platform does not have.
class CloudBackupService
{
public:
    explicit CloudBackupService(CloudBackend &backend);

    // A real account: not anonymous, or a guest with an Apple, Google or
    // e-mail sign-in linked to it.
    bool isSignedIn() const;
    static bool isSignedInUser(const std::optional<CloudUser> &user);
    // "Anonymous", "Apple", "Google", "Email" or "Unknown".
    QString signInMethod() const;
    std::optional<AppLockRecoveryIdentity> recoveryIdentity() const;

    static bool platformSignInAvailable() { return false; }
    QCoro::Task<bool> signInWithApple();
    QCoro::Task<bool> signInWithGoogle();
    // A guest signs in to an existing account; a signed-in account is
    // reauthenticated with the credential. False with lastErrorCode set
    // ("user-not-found", "wrong-password", "user-mismatch", ...) on failure.
    // Unlike the hosted service's flow, a guest's sign-in never links the
    // credential to the guest, so an address without an account is never
    // made one here: neither back-end sends the mail that would show a
    // mistyped address, and an account made by a typo would take the guest's
    // cloud data and the app lock's recovery with it. Making an account is the
    // account screen's explicit choice (which keeps the guest's id).
    QCoro::Task<bool> signInWithEmail(QString email, QString password);
    QCoro::Task<void> sendPasswordResetEmail(QString email);
    QCoro::Task<void> signOut();

    std::optional<QString> lastGoogleError() const { return m_lastGoogleError; }
    std::optional<QString> lastErrorCode() const { return m_lastErrorCode; }

private:
    CloudBackend &m_backend;
    std::optional<QString> m_lastGoogleError;
    std::optional<QString> m_lastErrorCode;
};
