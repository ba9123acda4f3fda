#include "AppAdminConfig.h"

#include <QReadWriteLock>

namespace
{

QReadWriteLock s_lock;

QStringList &storedIds()
{
    static QStringList ids;
    return ids;
}

} // namespace

bool AppAdminConfig::isAdmin(const std::optional<QString> &accountId)
{
    if (!accountId) return false;
    return adminAccountIds().contains(*accountId);
}

QStringList AppAdminConfig::adminAccountIds()
{
    QReadLocker locker(&s_lock);
    return storedIds();
}

void AppAdminConfig::setAdminAccountIds(const QStringList &accountIds)
{
    QWriteLocker locker(&s_lock);
    storedIds() = accountIds;
}
