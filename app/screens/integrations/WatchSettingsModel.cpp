/*
 * Shows two watch switches whose values live in the settings provider. Reads go to the provider
 * each time, writes are passed on to it, and its changed() signal is forwarded as this model's own
 * so that QML reads again.
 */
#include "screens/integrations/WatchSettingsModel.h"

#include "providers/settings/SettingsProvider.h"

WatchSettingsModel::WatchSettingsModel(QObject *parent) : QObject(parent) {}

void WatchSettingsModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this, a replaced provider would go on triggering changed() here.
    QObject::disconnect(m_connection);
    m_settings = provider;
    if (provider) m_connection = connect(provider, &SettingsProvider::changed, this, &WatchSettingsModel::changed);
    Q_EMIT changed();
}

SettingsProvider *WatchSettingsModel::settingsProvider() const
{
    return m_settings;
}

bool WatchSettingsModel::showPersonas() const
{
    // With no provider the switch shows the default of a fresh AppSettings.
    return m_settings ? m_settings->settings().watchShowPersonas : AppSettings().watchShowPersonas;
}

bool WatchSettingsModel::assistantInBubble() const
{
    return m_settings ? m_settings->settings().watchAssistantInBubble : AppSettings().watchAssistantInBubble;
}

void WatchSettingsModel::setShowPersonas(bool on)
{
    if (!m_settings) return;
    m_settings->updateWatchShowPersonas(on);
    pushToWatch();
}

void WatchSettingsModel::setAssistantInBubble(bool on)
{
    if (!m_settings) return;
    m_settings->updateWatchAssistantInBubble(on);
    pushToWatch();
}
