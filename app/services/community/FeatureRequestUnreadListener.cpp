#include "services/community/FeatureRequestUnreadListener.h"

#include "services/cloud/CloudBackend.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/community/FeatureRequestService.h"

#include <QTimer>

#include <exception>

FeatureRequestUnreadListener::FeatureRequestUnreadListener(QObject *parent) : QObject(parent)
{
    FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
    marks.ensureLoaded();
    connect(&marks, &FeatureRequestNotificationService::changed, this, &FeatureRequestUnreadListener::recount);
    // Created from QML without an account: resolve it once the object is set up.
    QTimer::singleShot(0, this, [this] {
        if (!m_resolved && !m_resolving && m_accountId.isEmpty() && CloudBackend::ready()) resolve();
    });
}

QCoro::Task<void> FeatureRequestUnreadListener::resolve(CloudBackend *backend)
{
    QPointer<FeatureRequestUnreadListener> self(this);
    m_resolving = true;
    try {
        FeatureRequestService service(backend);
        const std::optional<QString> uid = co_await service.getCurrentUserId();
        if (!uid || uid->isEmpty()) co_return;
        const bool admin = co_await service.isAdmin();
        if (self) follow(*uid, admin, backend);
    } catch (const std::exception &) {
        // No dot on any failure.
    }
}

void FeatureRequestUnreadListener::follow(const QString &accountId, bool admin, CloudBackend *backend)
{
    m_resolved = true;
    m_accountId = accountId;
    m_admin = admin;
    delete m_feed;
    FeatureRequestService service(backend);
    m_feed = admin ? service.getPopularRequests(this) : service.getMyRequests(accountId, this);
    connect(m_feed, &FeatureFeed::updated, this, &FeatureRequestUnreadListener::recount);
    connect(m_feed, &FeatureFeed::failed, this, &FeatureRequestUnreadListener::recount);
    recount();
}

void FeatureRequestUnreadListener::recount()
{
    const FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
    bool unread = false;
    if (m_feed && !m_feed->error()) {
        unread = m_admin ? marks.countAdminUnreadSync(m_feed->requests()) > 0
                         : marks.countUserUnreadSync(m_feed->requests(), m_accountId) > 0;
    }
    m_hasUnread = unread;
    Q_EMIT changed();
}
