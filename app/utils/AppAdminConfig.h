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
};
