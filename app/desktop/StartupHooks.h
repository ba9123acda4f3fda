#pragma once

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

// Where subsystems that arrive later plug into start-up. Each hook is optional:
// an empty one makes its step a no-op (the step is still logged), so start-up
// runs in the same order whatever is linked in.
struct StartupHooks {
    // Process-wide services of start-up.
    std::function<void()> touchSecretStore;         // SecretStore::instance()
    std::function<void()> startDesktopRuntimeTasks; // reap sidecar, tray, home host
    std::function<void()> cacheDocumentsFolder;     // ImagePickerHelper::cacheDocsDir
    std::function<QCoro::Task<void>()> loadAppLock; // AppLockService::instance().load(), awaited
    std::function<void()> startFollowUps;           // notifications, memory, analytics, ...

    // The state holders of the root, created in order (AppProviderScope::createStateHolders).
    std::function<void()> createStateHolders;
    // Loads the settings, then calls `done` with the stored selectedThemeId.
    std::function<void(std::function<void(const QString &themeId)> done)> loadSettings;
    std::function<void()> attachHomeSync; // HomeSyncService::attach + startPolling
    // One pull of iCloud and home sync; `done(changed)`.
    std::function<void(std::function<void(bool changed)> done)> syncDown;
    std::function<void()> reloadAfterSync; // folders, conversations, open chat
    std::function<bool()> isGenerationInFlight;

    // Life-cycle neighbours.
    std::function<void()> onResumed; // news refresh, key recovery, settings resume
    std::function<void(bool force)> desktopHostResumed;
    std::function<void()> onPaused;   // SettingsProvider::onAppPaused
    std::function<void()> onDetached; // DesktopRuntimeManager::stop

    static StartupHooks &instance();
};
