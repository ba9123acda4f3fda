// A back-end without accounts: every e-mail account operation is refused.
#include "services/cloud/CloudBackend.h"

#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudUser.h"

#include <qcoro/qcorotask.h>

namespace
{

[[noreturn]] void refuseAccounts()
{
    throw CloudError(QStringLiteral("operation-not-allowed"), QStringLiteral("This cloud has no e-mail accounts."));
}

} // namespace

std::optional<CloudUser> CloudBackend::currentUser() const
{
    const std::optional<QString> uid = currentUserId();
    if (!uid) return std::nullopt;
    // Only the uid is filled in; any other field keeps the default CloudUser gives it.
    return CloudUser{.uid = *uid};
}

QCoro::Task<void> CloudBackend::signInWithEmail(QString, QString)
{
    refuseAccounts();
    // Not reached, yet its presence makes the function a coroutine: the CloudError is kept in the
    // task and surfaces when the caller awaits it, instead of leaving the call itself. The other
    // refusals rely on the same.
    co_return;
}

QCoro::Task<void> CloudBackend::createAccountWithEmail(QString, QString)
{
    refuseAccounts();
    co_return;
}

QCoro::Task<void> CloudBackend::sendPasswordResetEmail(QString)
{
    refuseAccounts();
    co_return;
}

QCoro::Task<void> CloudBackend::sendEmailVerification()
{
    refuseAccounts();
    co_return;
}

QCoro::Task<void> CloudBackend::signOutToGuest()
{
    signInAnonymously();
    co_return;
}
