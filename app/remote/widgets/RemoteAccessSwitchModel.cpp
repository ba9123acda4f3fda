/*
 * Feeds a QML switch from the settings provider: on, paired and subtitle are worked out from its
 * settings at each read, and its change signal is passed on as this object's own. A toggle runs as
 * a coroutine that awaits the remote host, holds a flag against overlapping runs and reports
 * through signals. With no provider the switch reads as off and unpaired, and a toggle does
 * nothing.
 */
#include "remote/widgets/RemoteAccessSwitchModel.h"

#include "l10n/L10nText.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteHostBackends.h"
#include "utils/ServerReachability.h"

#include <QDebug>

RemoteAccessSwitchModel::RemoteAccessSwitchModel(QObject *parent) : QObject(parent) {}

void RemoteAccessSwitchModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this, a replaced provider that is still alive would go on triggering changed here.
    QObject::disconnect(m_connection);
    m_settings = provider;
    if (provider) m_connection = connect(provider, &SettingsProvider::changed, this, &RemoteAccessSwitchModel::changed);
    Q_EMIT settingsProviderChanged();
    Q_EMIT changed();
}

SettingsProvider *RemoteAccessSwitchModel::settingsProvider() const
{
    return m_settings;
}

bool RemoteAccessSwitchModel::isPaired(const SettingsProvider &settings)
{
    const auto &s = settings.settings();
    // Both values must be present and non-empty: a stored URL with an empty token counts as
    // unpaired.
    return s.remoteServerUrl && !s.remoteServerUrl->isEmpty() && s.remoteAuthToken && !s.remoteAuthToken->isEmpty();
}

QString RemoteAccessSwitchModel::subtitleFor(bool on)
{
    return on ? l10nText("remoteAccessSwitchOnSubtitle") : l10nText("remoteAccessSwitchOffSubtitle");
}

bool RemoteAccessSwitchModel::on() const
{
    return m_settings && m_settings->settings().isRemoteActive;
}

bool RemoteAccessSwitchModel::paired() const
{
    return m_settings && isPaired(*m_settings);
}

QString RemoteAccessSwitchModel::subtitle() const
{
    return subtitleFor(on());
}

void RemoteAccessSwitchModel::toggle(bool value)
{
    // The returned task is dropped; the coroutine runs on by itself and reports through signals.
    runToggle(value);
}

QCoro::Task<void> RemoteAccessSwitchModel::runToggle(bool value)
{
    if (m_toggling || !m_settings) co_return;
    // Either object can be destroyed while a call is awaited, so both are held weakly and checked
    // after resuming.
    QPointer<RemoteAccessSwitchModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    m_toggling = true;
    Q_EMIT changed();
    QString text;
    try {
        if (value) {
            co_await settings->remoteHost().reactivateRemoteAccess();
            if (!self || !settings) co_return;
            // Reactivation may return without throwing and still leave remote access off, so the
            // stored flag decides whether there is a host to test.
            if (settings->settings().isRemoteActive) {
                RemoteHostSettings rules;
                rules.remoteServerUrl = settings->settings().remoteServerUrl.value_or(QString());
                rules.remoteAuthToken = settings->settings().remoteAuthToken.value_or(QString());
                rules.isRemoteActive = true;
                rules.remoteBackends = settings->settings().remoteBackends;
                rules.activeProviderKind = settings->settings().activeProviderKind;
                const bool ok = co_await settings->remoteHost().remoteAccessService().testConnection(
                    rules.remoteServerUrl, rules.remoteAuthToken, RemoteHostBackends::probeKind(rules));
                if (!self || !settings) co_return;
                if (ok) {
                    ServerReachability::clearCache();
                    settings->clearConnectionError();
                } else {
                    // A failed test only sets the message; remote access is not switched back off
                    // here.
                    text = l10nText("remoteAccessUnreachable");
                }
            } else {
                text = l10nText("remoteAccessTurnOnFailed");
            }
        } else {
            co_await settings->remoteHost().deactivateRemoteAccess();
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Remote Access switch failed: ") + QString::fromUtf8(error.what());
        text = value ? l10nText("remoteAccessTurnOnFailed") : l10nText("remoteAccessTurnOffFailed");
    }
    if (!self) co_return;
    // Cleared before the signals, so a slot that reads toggling or starts another toggle finds
    // this one over.
    m_toggling = false;
    if (!text.isEmpty()) Q_EMIT message(text);
    Q_EMIT changed();
    Q_EMIT toggleFinished();
}
