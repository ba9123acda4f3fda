/*
 * Keeps three process-wide lists of account ids behind one read-write lock. Setters replace a
 * whole list under the write lock; getters copy it out under the read lock, and the membership
 * checks search that copy.
 */
#include "AppAdminConfig.h"

#include <QReadWriteLock>

namespace
{

QReadWriteLock s_lock;

// Hands out a reference to the shared list, so callers must hold s_lock while they use it.
QStringList &storedIds()
{
    static QStringList ids;
    return ids;
}

QStringList &storedModeratorIds()
{
    static QStringList ids;
    return ids;
}

QStringList &storedPublisherIds()
{
    static QStringList ids;
    return ids;
}

} // namespace

bool AppAdminConfig::isAdmin(const std::optional<QString> &accountId)
{
    if (!accountId) return false;
    // The getter takes the lock itself. The match is case-sensitive, and an empty list makes
    // nobody an admin.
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

bool AppAdminConfig::isConfiguredModerator(const std::optional<QString> &accountId)
{
    return accountId && moderatorAccountIds().contains(*accountId);
}

QStringList AppAdminConfig::moderatorAccountIds()
{
    QReadLocker locker(&s_lock);
    return storedModeratorIds();
}

void AppAdminConfig::setModeratorAccountIds(const QStringList &accountIds)
{
    QWriteLocker locker(&s_lock);
    storedModeratorIds() = accountIds;
}

bool AppAdminConfig::isChangelogPublisher(const std::optional<QString> &accountId)
{
    // A missing id gives false before the list is read or the lock taken.
    return accountId && changelogPublisherIds().contains(*accountId);
}

QStringList AppAdminConfig::changelogPublisherIds()
{
    QReadLocker locker(&s_lock);
    return storedPublisherIds();
}

void AppAdminConfig::setChangelogPublisherIds(const QStringList &accountIds)
{
    QWriteLocker locker(&s_lock);
    storedPublisherIds() = accountIds;
}
