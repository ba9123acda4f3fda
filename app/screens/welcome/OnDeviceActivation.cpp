/*
 * A downloaded model is turned into the active back-end in steps that outlive the screen.
 * downloadThenActivate() remembers the current choice, waits for ensureDownloaded(), and calls
 * activate() only if that choice still stands. The arguments are taken by value and the settings
 * by QPointer, because callers may be gone before a step resumes.
 */
#include "screens/welcome/OnDeviceActivation.h"

#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/profiles/ServerProfileService.h"

#include "utils/NextSignal.h"

#include <optional>

namespace OnDeviceActivation
{

QCoro::Task<void> activate(QPointer<SettingsProvider> settings, LocalModelSpec info)
{
    if (!settings) co_return;
    const QString kind =
        info.engine == LocalEngine::mlx ? QStringLiteral("onDeviceMlx") : QStringLiteral("onDeviceGguf");
    // The model's name, the provider kind and the local id go into one update, so they are not
    // saved as a mixed state.
    AppSettings next = settings->settings().copyWith(
        {.selectedModel = info.displayName, .activeProviderKind = kind, .selectedLocalModelId = info.id});
    co_await settings->updateSettings(std::move(next));
    if (!settings) co_return;
    const QString onDeviceProfile = QStringLiteral("on_device");
    co_await settings->cloudProfiles().activateServerProfile(onDeviceProfile);
    if (settings) settings->clearConnectionError();
}

QCoro::Task<bool> ensureDownloaded(LocalModelSpec info)
{
    LocalModelDownloadService &downloads = LocalModelDownloadService::instance();
    std::optional<LocalModelEntry> entry = downloads.entryById(info.id);
    // An entry in another state, such as failed, is downloaded anew; a running download is not
    // started twice.
    if (!entry || (entry->status != LocalModelStatus::ready && entry->status != LocalModelStatus::downloading)) {
        co_await downloads.download(info);
        entry = downloads.entryById(info.id);
    }
    // A download started elsewhere: follow it to its end.
    while (entry && entry->status == LocalModelStatus::downloading) {
        // The signal does not say which model changed, so the entry is looked up again each time.
        // An entry that disappears ends the loop and gives false.
        co_await NextSignal(&downloads, &LocalModelDownloadService::changed);
        entry = downloads.entryById(info.id);
    }
    co_return entry && entry->status == LocalModelStatus::ready;
}

QCoro::Task<bool> downloadThenActivate(QPointer<SettingsProvider> settings, LocalModelSpec info)
{
    // What the user had chosen when the download began: a back-end chosen
    // since (a server connected meanwhile) stays.
    const QString kindBefore = settings ? settings->settings().activeProviderKind : QString();
    const std::optional<QString> profileBefore =
        settings ? settings->cloudProfiles().serverProfiles().activeId : std::nullopt;
    const bool ready = co_await ensureDownloaded(info);
    if (!ready || !settings) co_return false;
    // Example: a server connected during the download changes the kind or the profile, so the
    // model stays on the disk without being activated.
    if (settings->settings().activeProviderKind != kindBefore ||
        settings->cloudProfiles().serverProfiles().activeId != profileBefore)
        co_return false;
    co_await activate(settings, info);
    co_return bool(settings);
}

} // namespace OnDeviceActivation
