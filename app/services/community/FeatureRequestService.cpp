#include "services/community/FeatureRequestService.h"

#include "services/cloud/CloudBackend.h"
#include "utils/AppAdminConfig.h"

#include <QReadWriteLock>

namespace
{
QReadWriteLock s_moderatorLock;

QStringList &storedModeratorIds()
{
    static QStringList ids;
    return ids;
}
} // namespace

FeatureRequestService::FeatureRequestService(AccountSource account, QObject *parent)
    : QObject(parent), m_account(std::move(account))
{
}

std::optional<QString> FeatureRequestService::currentAccount() const
{
    if (m_account) return m_account();
    // Before the start-up has signed in no account is known.
    if (!CloudBackend::ready()) return std::nullopt;
    return CloudBackend::instance().currentUserId();
}

QCoro::Task<bool> FeatureRequestService::isModerator()
{
    const std::optional<QString> account = currentAccount();
    if (!account || account->isEmpty()) co_return false;
    if (AppAdminConfig::isAdmin(account)) co_return true;
    co_return moderatorAccountIds().contains(*account);
}

QStringList FeatureRequestService::moderatorAccountIds()
{
    QReadLocker locker(&s_moderatorLock);
    return storedModeratorIds();
}

void FeatureRequestService::setModeratorAccountIds(const QStringList &accountIds)
{
    QWriteLocker locker(&s_moderatorLock);
    storedModeratorIds() = accountIds;
}
