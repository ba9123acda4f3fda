// The home header's arena and onboarding entries.
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/home/HomeScreenModel.h"
#include "services/cloud/CloudBackend.h"
#include "utils/AppAdminConfig.h"

void HomeScreenModel::openArena()
{
    if (!canOpenArena()) return;
    Q_EMIT screenRequested(AppScreen::Arena, QString());
}

bool HomeScreenModel::canRunOnboarding() const
{
    return AppAdminConfig::isAdmin(m_accountId ? m_accountId() : std::nullopt);
}

void HomeScreenModel::runOnboarding()
{
    if (!canRunOnboarding()) return;
    Q_EMIT onboardingRequested();
}

void HomeScreenModel::setAccountIdSource(std::function<std::optional<QString>()> source)
{
    m_accountId = std::move(source);
    Q_EMIT accountChanged();
}

void HomeScreenModel::useCloudAccountId()
{
    // Only once the start-up has signed in: before that no account is known,
    // and reading the back-end early would create it in tests and previews.
    if (m_accountId || !CloudBackend::ready()) return;
    CloudBackend &cloud = CloudBackend::instance();
    connect(&cloud, &CloudBackend::authStateChanged, this, &HomeScreenModel::accountChanged);
    setAccountIdSource([] { return CloudBackend::ready() ? CloudBackend::instance().currentUserId() : std::nullopt; });
}
