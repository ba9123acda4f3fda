/*
 * Connects the home sync service and its screen to the app's providers through callbacks. attach()
 * installs them and then starts polling, syncDown() pulls from iCloud and then from home, and
 * detach() stops the polling. The callbacks hold the providers by QPointer, so one that runs after
 * a provider is gone returns an empty result or does nothing.
 */
#include "desktop/HomeSyncWiring.h"

#include "desktop/AppBootstrap.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/homesync/HomeSyncScreenActions.h"
#include "services/homesync/HomeSyncService.h"
#include "services/icloud/ICloudSyncService.h"

#include <QPointer>

namespace
{

// An empty optional means the settings are gone, while false means they were there and nothing
// changed. The parameters are taken by value because a coroutine keeps those in its own frame; the
// captures of the lambda that calls it could be gone after the first wait.
QCoro::Task<std::optional<bool>> wiringApplyPersonas(QPointer<SettingsProvider> settings, QList<SystemPrompt> prompts,
                                                     QStringList syncIds, bool enabled,
                                                     std::optional<Timestamp> updatedAt)
{
    if (!settings) co_return std::nullopt;
    const bool changed = co_await settings->applyHomeSyncPersonas(enabled, prompts, syncIds, updatedAt);
    co_return changed;
}

QCoro::Task<std::optional<bool>> wiringRemovePersonas(QPointer<SettingsProvider> settings, QSet<QString> ids)
{
    if (!settings) co_return std::nullopt;
    const bool changed = co_await settings->removeHomeSyncPersonas(ids);
    co_return changed;
}

QCoro::Task<void> wiringReload(QPointer<FolderProvider> folders, QPointer<ChatProvider> chat)
{
    // Each pointer is tested right before its use, chat twice, since a provider may be destroyed
    // during any of the waits. Folders load before the conversations, and the open chat is
    // refreshed last.
    if (folders) co_await folders->loadFolders(true);
    if (chat) co_await chat->loadConversations(true);
    if (chat) co_await chat->refreshOpenChatFromStore();
}

QCoro::Task<void> wiringSetEnabled(QPointer<SettingsProvider> settings, bool enabled)
{
    if (settings) co_await settings->setHomeSyncEnabled(enabled);
}

QCoro::Task<void> wiringSetPersonaIds(QPointer<SettingsProvider> settings, QStringList ids)
{
    if (settings) co_await settings->setHomeSyncPersonaIds(ids);
}

} // namespace

namespace HomeSyncWiring
{

void attach(AppBootstrap &root)
{
    const QPointer<SettingsProvider> settings = root.settingsProvider();
    const QPointer<ChatProvider> chat = root.chatProvider();
    const QPointer<FolderProvider> folders = root.folderProvider();
    HomeSyncService &sync = HomeSyncService::instance();
    sync.attach(
        [settings](QList<SystemPrompt> prompts, QStringList ids, bool enabled, std::optional<Timestamp> updatedAt) {
            return wiringApplyPersonas(settings, prompts, ids, enabled, updatedAt);
        },
        [folders, chat] { return wiringReload(folders, chat); },
        [settings](QSet<QString> ids) { return wiringRemovePersonas(settings, ids); },
        [settings]() -> std::optional<AppSettings> {
            if (!settings) return std::nullopt;
            return settings->settings();
        },
        [chat] { return chat && chat->openChat().isGeneratingReply(); });
    HomeSyncScreenActions &actions = HomeSyncScreenActions::current();
    actions.settings = [settings]() -> std::optional<AppSettings> {
        if (!settings) return std::nullopt;
        return settings->settings();
    };
    actions.setHomeSyncEnabled = [settings](bool enabled) { return wiringSetEnabled(settings, enabled); };
    actions.setHomeSyncPersonaIds = [settings](QStringList ids) { return wiringSetPersonaIds(settings, ids); };
    // Comes last, so the first poll already finds all the callbacks above in place.
    sync.startPolling();
}

QCoro::Task<bool> syncDown(AppBootstrap &root)
{
    // Taken before the first wait: the root may be gone when the pulls end.
    const QPointer<FolderProvider> folders = root.hasStateHolders() ? root.folderProvider() : nullptr;
    // Without state holders both pointers are null, and wiringReload() then does nothing.
    const QPointer<ChatProvider> chat = root.hasStateHolders() ? root.chatProvider() : nullptr;
    const bool fromICloud = co_await ICloudSyncService::instance().syncDown();
    const bool fromHome = co_await HomeSyncService::instance()._proSyncNow();
    // The home pull runs whatever iCloud brought. Only iCloud true with home false reloads here;
    // when home brought changes this step is skipped, that service having been given the reload
    // callback in attach().
    if (fromICloud && !fromHome) co_await wiringReload(folders, chat);
    co_return fromICloud || fromHome;
}

void detach()
{
    // The callbacks stay installed; their guarded pointers turn null once the providers are
    // destroyed.
    HomeSyncService::instance().stopPolling();
}

} // namespace HomeSyncWiring
