/*
 * Ties a settings button to an unread listener: start() runs resolveOnce(), which creates the
 * listener, forwards its signal and waits for it to resolve, while hasUnread() stays false as long
 * as there is none.
 */
#include "screens/community/FeatureRequestAwareSettingsButtonModel.h"

#include "screens/community/CommunityScreenSupport.h"
#include "services/community/FeatureRequestUnreadListener.h"

FeatureRequestAwareSettingsButtonModel::FeatureRequestAwareSettingsButtonModel(QObject *parent) : QObject(parent) {}

bool FeatureRequestAwareSettingsButtonModel::hasUnread() const
{
    return m_listener && m_listener->hasUnread();
}

void FeatureRequestAwareSettingsButtonModel::start()
{
    resolveOnce();
}

QCoro::Task<void> FeatureRequestAwareSettingsButtonModel::resolveOnce()
{
    if (m_started) co_return;
    // Set before anything can suspend, so a second call during the wait creates no second
    // listener.
    m_started = true;
    // Without a cloud back-end the button stays a plain button.
    if (!CommunityScreenSupport::cloudReady()) co_return;
    m_listener = new FeatureRequestUnreadListener(this);
    connect(m_listener, &FeatureRequestUnreadListener::changed, this,
            &FeatureRequestAwareSettingsButtonModel::hasUnreadChanged);
    QPointer<FeatureRequestUnreadListener> listener = m_listener;
    co_await listener->resolve(CommunityScreenSupport::backend());
}
