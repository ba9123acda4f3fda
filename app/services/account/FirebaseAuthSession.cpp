/*
 * Makes sure an account and a token exist before cloud work runs, and gives refused work a second
 * try. ensureUser signs in if needed and fetches the token; withFreshToken builds on it, calling
 * it once before the action and once more, forced, after a refusal.
 */
#include "services/account/FirebaseAuthSession.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"

#include <QDebug>

#include <exception>

namespace FirebaseAuthSession
{

namespace
{
// Turns a failed fetch into false, so ensureUser can decide whether to try again.
QCoro::Task<bool> fetchSessionToken(CloudBackend &backend, bool force)
{
    try {
        co_await backend.fetchIdToken(force);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Token refresh failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

bool isTokenRefusal(const CloudError &error)
{
    return error.code() == QLatin1String("unauthenticated") || error.code() == QLatin1String("unauthorized");
}
} // namespace

QCoro::Task<std::optional<CloudUser>> ensureUser(CloudBackend &backend, bool forceTokenRefresh)
{
    if (!backend.currentUser()) {
        try {
            co_await backend.signInAnonymouslyAsync();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Anonymous sign-in failed: ") + QString::fromUtf8(e.what());
            co_return std::nullopt;
        }
    }
    if (!backend.currentUser()) co_return std::nullopt;
    const bool fetched = co_await fetchSessionToken(backend, forceTokenRefresh);
    // One forced retry follows an unforced failure. If that fails too, the user is still returned:
    // a missing token does not mean no account.
    if (!fetched && !forceTokenRefresh) co_await fetchSessionToken(backend, true);
    co_return backend.currentUser();
}

// The action may run twice, so it must tolerate being repeated from its start.
QCoro::Task<void> withFreshToken(CloudBackend &backend, std::function<QCoro::Task<void>()> action)
{
    const std::optional<CloudUser> user = co_await ensureUser(backend);
    if (!user) throw NotSignedIn();
    // Kept for later because co_await is not allowed inside a catch handler.
    std::exception_ptr first;
    try {
        QCoro::Task<void> run = action();
        co_await std::move(run);
        co_return;
    } catch (const CloudError &e) {
        if (!isTokenRefusal(e)) throw;
        qWarning().noquote() << QStringLiteral("🔄 Cloud token refused (") + e.code() + QStringLiteral("), refreshing");
        first = std::current_exception();
    }
    const std::optional<CloudUser> refreshed = co_await ensureUser(backend, true);
    // Without an account the caller gets the original refusal, not NotSignedIn. An error from the
    // second run passes through unchanged.
    if (!refreshed) std::rethrow_exception(first);
    QCoro::Task<void> again = action();
    co_await std::move(again);
}

} // namespace FirebaseAuthSession
