#include "widgets/DeprecationBannersModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "services/version/VersionCheckService.h"
#include "utils/HostedServices.h"
#include "utils/StoreUrl.h"

#include <QDebug>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <exception>

namespace
{
QString bannerText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QVariantMap bannerTile(const QString &key, const QString &icon, const QString &tone, const QString &title,
                       const QString &body, const QString &action, bool closable, bool compact)
{
    return {{QStringLiteral("key"), key},           {QStringLiteral("icon"), icon},
            {QStringLiteral("tone"), tone},         {QStringLiteral("title"), title},
            {QStringLiteral("body"), body},         {QStringLiteral("action"), action},
            {QStringLiteral("closable"), closable}, {QStringLiteral("compact"), compact}};
}
} // namespace

DeprecationBannersModel::DeprecationBannersModel(QObject *parent)
    : DeprecationBannersModel(VersionCheckService::instance(), parent)
{
}

DeprecationBannersModel::DeprecationBannersModel(VersionCheckService &service, QObject *parent)
    : QObject(parent), m_service(&service)
{
    runVersionCheck();
}

QObject *DeprecationBannersModel::settingsProviderObject() const
{
    return m_settings.data();
}

void DeprecationBannersModel::setSettingsProvider(QObject *provider)
{
    auto *settings = qobject_cast<SettingsProvider *>(provider);
    if (settings == m_settings) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &DeprecationBannersModel::changed);
    Q_EMIT changed();
}

void DeprecationBannersModel::runVersionCheck()
{
    // The check may outlive the view: every step after an await re-checks it.
    [](QPointer<DeprecationBannersModel> self, VersionCheckService *service) -> QCoro::Task<void> {
        std::optional<AppVersionInfo> info;
        try {
            info = co_await service->check();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Version banners: ") + QString::fromUtf8(e.what());
        }
        if (!self) co_return;
        const bool updateDismissed = info ? service->isDismissed(info->latestVersion) : false;
        const bool homeDismissed = service->isConnectDismissed(kHomeKey);
        const bool relayDismissed = service->isConnectDismissed(kRelayKey);
        self->_info = std::move(info);
        self->_updateDismissed = updateDismissed;
        self->_homeDismissed = homeDismissed;
        self->_relayDismissed = relayDismissed;
        self->m_checked = true;
        Q_EMIT self->changed();
    }(QPointer<DeprecationBannersModel>(this), m_service);
}

bool DeprecationBannersModel::relayShown() const
{
    return m_settings && m_settings->remoteHost().isUsingLegacyRelay() && !_relayDismissed;
}

bool DeprecationBannersModel::homeShown() const
{
    if (!m_settings || relayShown() || _homeDismissed) return false;
    const AppSettings &s = m_settings->settings();
    if (s.remoteServerUrl.value_or(QString()).trimmed().isEmpty()) return false;
    RemoteHostSettings remote;
    remote.remoteServerUrl = s.remoteServerUrl.value_or(QString());
    remote.remoteBackends = s.remoteBackends;
    return !RemoteHostBackends::isHomeHost(remote);
}

bool DeprecationBannersModel::updateShown() const
{
    return _info && _info->hasUpdate() && !_updateDismissed;
}

QVariantList DeprecationBannersModel::banners() const
{
    QVariantList out;
    if (relayShown()) {
        out.append(bannerTile(kRelayKey, QStringLiteral("warning_amber"), QStringLiteral("orange"),
                              bannerText("legacyRelayRetiringTitle"), bannerText("legacyRelayRetiringBody"),
                              bannerText("learnMore"), true, false));
    }
    if (homeShown()) {
        out.append(bannerTile(kHomeKey, QStringLiteral("home"), QStringLiteral("primary"),
                              bannerText("homeHostAvailableTitle"), bannerText("homeHostAvailableBody"),
                              bannerText("getParvelZudu"), true, true));
    }
    if (updateShown()) {
        const bool required = _info->isUnsupported();
        const QString fallback = bannerText(required ? "updateRequiredBody" : "updateAvailableBody");
        const QString title =
            required ? bannerText("updateRequiredTitle")
                     : AppLocalizations::instance().format(QStringLiteral("updateAvailableTitle"),
                                                           {{QStringLiteral("version"), _info->latestVersion}});
        out.append(bannerTile(kUpdateKey, required ? QStringLiteral("error_outline") : QStringLiteral("system_update"),
                              required ? QStringLiteral("red") : QStringLiteral("blue"), title,
                              _info->notes.value_or(fallback), bannerText("getUpdate"), !required, false));
    }
    return out;
}

bool DeprecationBannersModel::activate(const QString &key)
{
    // Links from cloud documents open only over https.
    if (key == kUpdateKey) return _info && StoreUrl::openIfSafe(_info->storeUrl);
    if (key == kRelayKey || key == kHomeKey) return StoreUrl::openIfSafe(HostedServices::downloadPageUrl());
    return false;
}

void DeprecationBannersModel::close(const QString &key)
{
    try {
        if (key == kUpdateKey) {
            // "Update required" has no close button; a stray call changes nothing.
            if (!_info || _info->isUnsupported()) return;
            m_service->dismiss(_info->latestVersion);
            _updateDismissed = true;
        } else if (key == kRelayKey || key == kHomeKey) {
            m_service->dismissConnect(key);
            // The snooze covers both connection banners: hiding the relay notice
            // must not bring up the invitation in its place.
            _relayDismissed = m_service->isConnectDismissed(kRelayKey);
            _homeDismissed = m_service->isConnectDismissed(kHomeKey);
        } else {
            return;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not remember the hidden banner: ") +
                                    QString::fromUtf8(e.what());
        return;
    }
    Q_EMIT changed();
}
