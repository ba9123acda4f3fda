#include "services/account/AuthToken.h"

#include "services/account/AnonymousSignInGate.h"
#include "services/cloud/CloudBackend.h"

#include <QDebug>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace
{
std::function<std::optional<QString>()> &authTokenTestSource()
{
    static std::function<std::optional<QString>()> source;
    return source;
}

// One gate for the process; it lives as long as the waiters may.
AnonymousSignInGate &anonymousSignInGate()
{
    static AnonymousSignInGate *gate = new AnonymousSignInGate;
    return *gate;
}

// Token requests that find nobody signed in share one anonymous sign-in, so
// they end up with one account instead of one each.
QCoro::Task<void> joinOrStartAnonymousSignIn(CloudBackend &cloud)
{
    AnonymousSignInGate &gate = anonymousSignInGate();
    if (gate.running) {
        co_await qCoro(&gate, &AnonymousSignInGate::finished);
        co_return;
    }
    gate.running = true;
    std::exception_ptr failure;
    try {
        co_await cloud.signInAnonymouslyAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    // Those waiting learn of the end however it ended; they look at the user themselves.
    gate.running = false;
    Q_EMIT gate.finished();
    if (failure) std::rethrow_exception(failure);
}
} // namespace

namespace AuthToken
{

QCoro::Task<std::optional<QString>> getAuthToken()
{
    if (authTokenTestSource()) co_return authTokenTestSource()();
    if (!CloudBackend::ready()) co_return std::nullopt;
    try {
        CloudBackend &cloud = CloudBackend::instance();
        if (!cloud.currentUserId()) co_await joinOrStartAnonymousSignIn(cloud);
        if (!cloud.currentUserId()) co_return std::nullopt;
        co_return cloud.currentIdToken();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Failed to get auth token: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

void setSourceForTests(std::function<std::optional<QString>()> source)
{
    authTokenTestSource() = std::move(source);
}

} // namespace AuthToken
