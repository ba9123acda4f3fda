#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class CloudBackend;
class FeatureFeed;

// One has-unread flag for a control: resolves the account and the admin flag
// once (asking again, less often each time, after a failure), then follows every open request (admins) or the user's
// own and asks the unread marks. False without a cloud, an account, or on a failure.
class FeatureRequestUnreadListener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasUnread READ hasUnread NOTIFY changed)
    Q_PROPERTY(bool resolved READ resolved NOTIFY changed)
public:
    explicit FeatureRequestUnreadListener(QObject *parent = nullptr);

    bool hasUnread() const { return m_hasUnread; }
    bool resolved() const { return m_resolved; }

    // Follows the given account's requests (the board knows it already).
    void follow(const QString &accountId, bool admin, CloudBackend *backend = nullptr);
    QCoro::Task<void> resolve(CloudBackend *backend = nullptr);

Q_SIGNALS:
    void changed();

private:
    void recount();

    QPointer<FeatureFeed> m_feed;
    QString m_accountId;
    bool m_admin = false;
    bool m_hasUnread = false;
    bool m_resolved = false;
    // A resolve is under way (an owner started it with its own back-end).
    bool m_resolving = false;
    static constexpr int kFirstRetryMs = 5000;
    static constexpr int kLastRetryMs = 300'000;
    int m_retryDelayMs = kFirstRetryMs;
};
