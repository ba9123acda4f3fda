/*
 * Keeps one unread flag current by joining two sources: a live request feed and the shared unread
 * marks. Either an owner calls follow with a known account, or resolve finds the account and the
 * admin flag and then calls follow itself. Feed updates, feed failures and mark changes all end in
 * recount, which works the flag out afresh.
 */
#include "services/community/FeatureRequestUnreadListener.h"

#include "services/cloud/CloudBackend.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/community/FeatureRequestService.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <optional>

FeatureRequestUnreadListener::FeatureRequestUnreadListener(QObject *parent) : QObject(parent)
{
    FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
    marks.ensureLoaded();
    connect(&marks, &FeatureRequestNotificationService::changed, this, &FeatureRequestUnreadListener::recount);
    // Created from QML without an account: resolve it once the object is set up.
    QTimer::singleShot(0, this, [this] {
        // Runs only after control returns to the event loop, so an owner that calls follow or
        // resolve right after construction gets in first and this does nothing.
        if (!m_resolved && !m_resolving && m_accountId.isEmpty() && CloudBackend::ready()) resolve();
    });
    if (CloudBackend::ready())
        connect(&CloudBackend::instance(), &CloudBackend::authStateChanged, this, [this] {
            if (!m_resolved && !m_resolving) resolve();
        });
}

QCoro::Task<void> FeatureRequestUnreadListener::resolve(CloudBackend *backend)
{
    if (m_resolved || m_resolving) co_return;
    QPointer<FeatureRequestUnreadListener> self(this);
    m_resolving = true;
    std::optional<QString> uid;
    bool admin = false;
    try {
        FeatureRequestService service(backend);
        uid = co_await service.getCurrentUserId();
        if (uid && !uid->isEmpty()) admin = co_await service.isAdmin();
    } catch (const std::exception &) {
        uid.reset(); // no dot on a failure, until a later try succeeds
    }
    // The listener may be destroyed while the awaits are suspended, so no member may be touched
    // before this check.
    if (!self) co_return;
    m_resolving = false;
    if (uid && !uid->isEmpty()) {
        m_retryDelayMs = kFirstRetryMs;
        follow(*uid, admin, backend);
        co_return;
    }
    // A cloud that was away (offline, signing in) is asked again later, less
    // often each time, and at once when the account changes.
    const QPointer<CloudBackend> retryOn = backend;
    QTimer::singleShot(m_retryDelayMs, this, [this, retryOn] {
        if (!m_resolved && !m_resolving) resolve(retryOn);
    });
    // Waits run 5, 10, 20, 40, 80 and 160 seconds, then stay at 300, since 320 exceeds the cap;
    // success resets them to 5.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kLastRetryMs);
}

void FeatureRequestUnreadListener::follow(const QString &accountId, bool admin, CloudBackend *backend)
{
    m_resolved = true;
    m_accountId = accountId;
    m_admin = admin;
    // Deleting the old feed drops its connections too, so a second follow does not leave two feeds
    // driving recount.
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
