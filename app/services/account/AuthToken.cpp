#include "services/account/AuthToken.h"

#include "premium/CloudBackend.h"

#include <QDebug>

#include <exception>

namespace
{
std::function<std::optional<QString>()> &authTokenTestSource()
{
    static std::function<std::optional<QString>()> source;
    return source;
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
        if (!cloud.currentUserId()) cloud.signInAnonymously();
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
