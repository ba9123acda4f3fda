#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The community's requests board. For now it answers who may moderate: the
// configured admins and the accounts of the moderator list.
class FeatureRequestService : public QObject
{
    Q_OBJECT
public:
    using AccountSource = std::function<std::optional<QString>()>;

    // Without a source the signed-in account of the cloud back-end is asked.
    explicit FeatureRequestService(AccountSource account = {}, QObject *parent = nullptr);

    // True for an admin or a listed moderator; false when signed out.
    QCoro::Task<bool> isModerator();

    // The moderators' account ids: a deployment setting, empty unless configured.
    static QStringList moderatorAccountIds();
    static void setModeratorAccountIds(const QStringList &accountIds);

private:
    std::optional<QString> currentAccount() const;

    AccountSource m_account;
};
