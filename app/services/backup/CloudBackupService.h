#pragma once

#include "models/AppLockRecoveryIdentity.h"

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

    bool isSignedIn() const;
    // "Anonymous", "Apple", "Google", "Email" or "Unknown".
    QString signInMethod() const;
    std::optional<AppLockRecoveryIdentity> recoveryIdentity() const;

    static bool platformSignInAvailable() { return false; }
    QCoro::Task<bool> signInWithApple();
    QCoro::Task<bool> signInWithGoogle();
    // A guest signs in to an existing account (never creates one); a signed-in
    // account is reauthenticated with the credential. False with
    // lastErrorCode set ("user-not-found", "wrong-password", "user-mismatch",
    // ...) on failure.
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
