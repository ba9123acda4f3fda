/*
 * Decides what the empty home shows while the active back-end runs on the device and no model is
 * ready, and words the state of the download. Nothing but the last speed is stored: the properties
 * are worked out from the settings and the model store at each read. Changes in either are passed
 * on as the one changed() signal, which makes QML read them all again.
 */
#include "screens/home/HomeOnDeviceDownload.h"

#include "l10n/AppLocalizations.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/welcome/WelcomeWizardModel.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <algorithm>
#include <cmath>

HomeOnDeviceDownload::HomeOnDeviceDownload(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

SettingsProvider *HomeOnDeviceDownload::settingsProvider() const
{
    return m_settings;
}

void HomeOnDeviceDownload::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    // Dropped by its handle, so the former services object need not exist any more; an unset
    // handle is harmless here.
    disconnect(m_storeConnection);
    m_services = services;
    if (LocalModelDownloadService *models = store())
        m_storeConnection = connect(models, &LocalModelDownloadService::changed, this, &HomeOnDeviceDownload::changed);
    Q_EMIT changed();
}

LocalModelDownloadService *HomeOnDeviceDownload::store() const
{
    return m_services ? m_services->localModels : nullptr;
}

void HomeOnDeviceDownload::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    // Without this the former settings would go on triggering changed().
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &HomeOnDeviceDownload::changed);
    Q_EMIT changed();
}

bool HomeOnDeviceDownload::hasReadyModel(const LocalModelDownloadService *store)
{
    return store && !store->readyEntries().isEmpty();
}

// A failed entry counts too, so the progress view with its retry stays up instead of giving way to
// the prompt.
bool HomeOnDeviceDownload::downloadInFlight(const LocalModelDownloadService *store)
{
    if (!store) return false;
    const QList<LocalModelEntry> entries = store->entries();
    return std::any_of(entries.begin(), entries.end(), [](const LocalModelEntry &entry) {
        return entry.status == LocalModelStatus::downloading || entry.status == LocalModelStatus::failed;
    });
}

// The outer loop runs over the statuses, so the status outranks the position: for a failed A
// followed by a downloading B the result is B.
std::optional<LocalModelEntry> HomeOnDeviceDownload::firstWaitEntry(const LocalModelDownloadService *store)
{
    if (!store) return std::nullopt;
    const QList<LocalModelEntry> entries = store->entries();
    for (LocalModelStatus wanted : {LocalModelStatus::downloading, LocalModelStatus::failed})
        for (const LocalModelEntry &entry : entries)
            if (entry.status == wanted) return entry;
    return std::nullopt;
}

// Without settings this is false, and neither the prompt nor the progress shows. Without a store
// no model is ready, so an on-device back-end still gets the prompt.
bool HomeOnDeviceDownload::needsModel() const
{
    return m_settings &&
           ProviderKinds::isOnDevice(ProviderKinds::fromName(m_settings->settings().activeProviderKind)) &&
           !hasReadyModel(store());
}

// Remembers the last positive reading, with its time, to bridge short pauses. After a positive
// reading at 0 ms, a 0 at 1500 ms still gives that speed; a 0 at 2000 ms forgets it and gives "".
QString HomeOnDeviceDownload::speedLabel(qint64 bytesPerSecond) const
{
    const QDateTime now = m_clock();
    if (bytesPerSecond > 0) {
        m_lastSpeed = bytesPerSecond;
        m_lastSpeedAt = now;
    } else if (!m_lastSpeed || m_lastSpeedAt.msecsTo(now) >= kSpeedHoldMs) {
        m_lastSpeed.reset();
        return {};
    }
    // m_lastSpeed holds a value here: it was either just set or found within the hold time.
    return WelcomeWizardModel::compactSpeed(*m_lastSpeed).value_or(QString());
}

QVariantMap HomeOnDeviceDownload::waiting() const
{
    const std::optional<LocalModelEntry> entry = firstWaitEntry(store());
    const bool failed = entry && entry->status == LocalModelStatus::failed;
    const double progress = entry ? entry->progress : 0.0;
    const QString speed = speedLabel(entry ? entry->bytesPerSecond : 0);
    QString status;
    if (failed) {
        status = AppLocalizations::instance().text(QStringLiteral("welcomeWizardDownloadFailed"));
    } else {
        // Progress is a fraction: 0.426 becomes "43%", and 1.2 is held at "100%". Without an entry
        // it reads "0%".
        status = QString::number(qRound(std::clamp(progress * 100, 0.0, 100.0))) + QLatin1Char('%');
        if (!speed.isEmpty()) status += QStringLiteral(" · ") + speed;
    }
    // The bar is indeterminate after a failure and until the first progress arrives.
    return {{QStringLiteral("hasEntry"), entry.has_value()},
            {QStringLiteral("name"), entry ? WelcomeWizardModel::shortModelName(entry->info.displayName) : QString()},
            {QStringLiteral("statusText"), status},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("progress"), std::clamp(progress, 0.0, 1.0)},
            {QStringLiteral("indeterminate"), failed || progress <= 0}};
}

void HomeOnDeviceDownload::retry()
{
    LocalModelDownloadService *models = store();
    // The same choice as in waiting(), so the retry acts on the model being shown. A null store
    // yields no entry, so models is not null when used.
    if (const std::optional<LocalModelEntry> entry = firstWaitEntry(models)) models->download(entry->info);
}
