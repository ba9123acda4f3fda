#include "desktop/AppStartupWiring.h"

#include "desktop/AppProviderScope.h"
#include "desktop/StartupHooks.h"
#include "pro/applock/AppLockService.h"
#include "providers/ChatProvider.h"
#include "providers/FolderProvider.h"
#include "providers/SettingsProvider.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/storage/SecretStore.h"

#include <QPointer>
#include <exception>

namespace
{

// The holders belong to the root; every hook looks them up when it runs and
// does nothing once the root is gone.
AppProviderScope *scope()
{
    return AppProviderScope::current();
}

// The holders once start-up has created them and the settings are loaded: the
// window's first activation arrives before that and must not resume or pause
// a settings owner that has not read its settings yet.
bool g_settingsLoaded = false;

AppProviderScope *loadedScope()
{
    AppProviderScope *s = scope();
    return (s && s->hasStateHolders() && g_settingsLoaded) ? s : nullptr;
}

QCoro::Task<void> loadSettingsThen(QPointer<SettingsProvider> settings,
                                   std::function<void(const QString &themeId)> done)
{
    try {
        co_await settings->loadSettings();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("❌ [startup] settings load failed: ") + QString::fromUtf8(e.what()));
    }
    if (!settings) co_return;
    g_settingsLoaded = true;
    done(settings->settings.selectedThemeId);
}

QCoro::Task<void> reloadAfterSync(QPointer<ChatProvider> chat, QPointer<FolderProvider> folders)
{
    if (folders) co_await folders->loadFolders(/*silent=*/true);
    if (chat) co_await chat->loadConversations(/*silent=*/true);
    if (chat) co_await chat->refreshOpenChatFromStore();
}

QCoro::Task<void> resumeSettings(QPointer<SettingsProvider> settings)
{
    try {
        co_await settings->recoverSecretsIfNeeded();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Key recovery failed: ") + QString::fromUtf8(e.what()));
    }
    // Runs whether or not the recovery worked.
    if (settings) co_await settings->onAppResumed();
}

} // namespace

void AppStartupWiring::install()
{
    auto &hooks = StartupHooks::instance();
    hooks.touchSecretStore = [] { SecretStore::instance(); };
    hooks.loadAppLock = [] { return AppLockService::instance().load(); };
    hooks.createStateHolders = [] {
        if (auto *s = scope()) s->createStateHolders();
    };
    hooks.loadSettings = [](std::function<void(const QString &)> done) {
        auto *s = scope();
        if (!s) return;
        loadSettingsThen(s->settingsProvider(), std::move(done));
    };
    hooks.reloadAfterSync = [] {
        if (auto *s = loadedScope()) reloadAfterSync(s->chatProvider(), s->folderProvider());
    };
    hooks.isGenerationInFlight = [] {
        auto *s = scope();
        return s && s->hasStateHolders() && s->chatProvider()->isGeneratingReply();
    };
    hooks.onResumed = [] {
        if (auto *s = loadedScope()) resumeSettings(s->settingsProvider());
    };
    hooks.onPaused = [] {
        if (auto *s = loadedScope()) s->settingsProvider()->onAppPaused();
    };
}
