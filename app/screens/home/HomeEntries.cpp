#include "screens/home/HomeEntries.h"

#include "services/cloud/CloudBackend.h"
#include "utils/AppAdminConfig.h"

void HomeEntries::openArena()
{
    if (!canOpenArena()) return;
    m_screen.screen(AppScreen::Arena, QString());
}

bool HomeEntries::canRunOnboarding() const
{
    return AppAdminConfig::isAdmin(m_accountId ? m_accountId() : std::nullopt);
}

void HomeEntries::runOnboarding()
{
    if (!canRunOnboarding()) return;
    m_screen.onboarding();
}

void HomeEntries::setAccountIdSource(std::function<std::optional<QString>()> source)
{
    m_accountId = std::move(source);
    m_screen.accountChanged();
}

void HomeEntries::useCloudAccountId()
{
    // Only once the start-up has signed in: before that no account is known,
    // and reading the back-end early would create it in tests and previews.
    if (m_accountId || !CloudBackend::ready()) return;
    CloudBackend &cloud = CloudBackend::instance();
    connect(&cloud, &CloudBackend::authStateChanged, this, [this] { m_screen.accountChanged(); });
    setAccountIdSource([] { return CloudBackend::ready() ? CloudBackend::instance().currentUserId() : std::nullopt; });
}
