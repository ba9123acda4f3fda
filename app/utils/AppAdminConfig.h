#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The account ids (cloud sign-in user ids) of the community admins. A deployment
// setting: empty unless the build or start-up configures it.
class AppAdminConfig
{
public:
    static bool isAdmin(const std::optional<QString> &accountId);

    static QStringList adminAccountIds();
    static void setAdminAccountIds(const QStringList &accountIds);

    // Accounts that count as community moderators whatever their profile says.
    static bool isConfiguredModerator(const std::optional<QString> &accountId);
    static QStringList moderatorAccountIds();
    static void setModeratorAccountIds(const QStringList &accountIds);

    // Accounts that may publish changelog entries.
    static bool isChangelogPublisher(const std::optional<QString> &accountId);
    static QStringList changelogPublisherIds();
    static void setChangelogPublisherIds(const QStringList &accountIds);
};
