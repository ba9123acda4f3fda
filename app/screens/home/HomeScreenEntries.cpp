// The home header's arena and onboarding entries.
#include "providers/ChatProvider.h"
#include "providers/SettingsProvider.h"
#include "screens/home/HomeScreenModel.h"
#include "utils/AppAdminConfig.h"

void HomeScreenModel::openArena()
{
    if (!canOpenArena()) return;
    Q_EMIT screenRequested(QStringLiteral("arena"));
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
