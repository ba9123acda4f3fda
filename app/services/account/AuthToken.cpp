#include "services/account/AuthToken.h"

#include "premium/CloudBackend.h"
#include "services/account/AnonymousSignInGate.h"

#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace
{
std::function<std::optional<QString>()> &authTokenTestSource()
{
    static std::function<std::optional<QString>()> source;
    return source;
}

QPointer<AnonymousSignInGate> &anonymousSignInInFlight()
{
    static QPointer<AnonymousSignInGate> gate;
    return gate;
}

// Token requests that find nobody signed in share one anonymous sign-in, so
// they end up with one account instead of one each.
QCoro::Task<void> joinOrStartAnonymousSignIn(CloudBackend &cloud)
{
    if (QPointer<AnonymousSignInGate> running = anonymousSignInInFlight()) {
        co_await qCoro(running.data(), &AnonymousSignInGate::finished);
        co_return;
    }
    auto *gate = new AnonymousSignInGate;
    anonymousSignInInFlight() = gate;
    // Ends the gate on every path, a failed sign-in included.
    const auto release = qScopeGuard([gate] {
        anonymousSignInInFlight().clear();
        Q_EMIT gate->finished();
        gate->deleteLater();
    });
    co_await cloud.signInAnonymouslyAsync();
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
