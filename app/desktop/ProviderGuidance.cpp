#include "desktop/ProviderGuidance.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "models/ConnectionIssue.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/welcome/SetupHelp.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

ProviderGuidance::ProviderGuidance(QObject *parent) : QObject(parent) {}

void ProviderGuidance::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    Q_EMIT changed();
}

SettingsProvider *ProviderGuidance::settingsProvider() const
{
    return m_settings;
}

void ProviderGuidance::start()
{
    if (m_started) return;
    m_started = true;
    run();
}

QCoro::Task<void> ProviderGuidance::run()
{
    // A first start belongs to the welcome wizard.
    if (m_shown || !m_settings || !m_settings->settings().hasCompletedOnboarding) {
        m_decided = true;
        co_return;
    }
    QPointer<ProviderGuidance> self(this);
    co_await LocalModelDownloadService::instance().init();
    if (!self) co_return;
    m_decided = true;
    if (m_shown || !m_settings) co_return;
    if (m_settings->needsGetStartedGuidance()) {
        m_shown = true;
        m_dialogRequested = true;
        Q_EMIT getStartedRequested();
    } else if (m_settings->needsSetup()) {
        m_shown = true;
        m_dialogRequested = true;
        Q_EMIT chooseProviderRequested();
    } else if (m_settings->needsConnectionHelp()) {
        m_shown = true;
        showConnectionErrorPopup();
    }
}

void ProviderGuidance::showConnectionErrorPopup()
{
    const AppSettings &s = m_settings->settings();
    const QString error = m_settings->connectionError().value_or(
        AppLocalizations::instance().text(QStringLiteral("connectionFailedMessage")));
    // Offline or off the server's Wi-Fi: the network banner says so, not a dialog.
    if (const std::optional<ConnectionIssue> issue = m_settings->resolveGlobalConnectionIssue();
        issue && (issue->kind == ConnectionIssueKind::offline || issue->kind == ConnectionIssueKind::needsWifi))
        return;
    m_dialogRequested = true;
    if (s.usbModeEnabled) {
        Q_EMIT helpRequested(SetupHelp::hostHelp(ConnectHostErrorKind::usb).toVariantMap());
        return;
    }
    if (const std::optional<SetupHelpContent> help = SetupHelp::connectionErrorHelpFor(
            error, s.isRemoteActive, s.activeProviderKind, s.serverUrl, s.usbModeEnabled)) {
        Q_EMIT helpRequested(help->toVariantMap());
        return;
    }
    Q_EMIT connectionFailedRequested(SetupHelp::connectionFailedMessage(error, s.serverUrl));
}
