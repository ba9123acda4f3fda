// The real collaborators of the settings owner. Subsystems that are not built yet
// are no-ops here; each owner replaces its line when it lands.
#include "SettingsProvider.h"

#include "services/profiles/ServerProfileService.h"

namespace {
QCoro::Task<void> done()
{
    co_return;
}

QCoro::Task<AppSettings> same(AppSettings settings)
{
    co_return settings;
}
} // namespace

SettingsProvider::Services SettingsProvider::defaultServices()
{
    Services s;
    // FIXME: wire SettingsService and SecretStore once the storage branch lands.
    s.loadSettings = []() -> QCoro::Task<StoredSettings> { co_return StoredSettings{}; };
    s.saveSettings = [](AppSettings) { return done(); };
    s.writePreference = [](QString, QString) {};
    s.hasUsedAppForDays = []() -> QCoro::Task<bool> { co_return false; };
    s.secretsDegraded = [] { return false; };
    s.retryDegradedSecrets = []() -> QCoro::Task<bool> { co_return false; };

    // Model list, LM Studio loading and downloads hook in here.
    s.reconcileContextWindowWithLoad = [](AppSettings settings) { return settings; };
    s.reconcileOnDeviceEngineSelection = [](AppSettings settings) { return same(std::move(settings)); };
    s.reconcileOnDeviceSelection = [](AppSettings settings, bool) { return same(std::move(settings)); };
    s.initModelDownloads = [] { return done(); };
    s.initLocalModelDownloads = [] { return done(); };
    s.initLocalSdAssets = [] { return done(); };
    s.resumeInterruptedDownloads = [] { return done(); };
    s.loadModelsAfterStartup = [] { return done(); };
    s.readyLocalModelCount = [] { return 0; };
    s.resolveLmStudioModelId = [](QString) -> std::optional<QString> { return std::nullopt; };
    s.setLmStudioExtraHeaders = [](std::optional<TextMap>) {};
    s.loadReasoningSupport = [](QString) { return done(); };

    s.setWhisperModelId = [](QString) {};
    s.resetWhisperEngine = [] { return done(); };
    s.disposeWhisperFileWorker = [] { return done(); };

    s.ensureBuiltinPersonas = [](AppSettings settings) { return same(std::move(settings)); };
    s.updateWidgetPersonas = [](QList<SystemPrompt>) {}; // nothing receives it on the desktop
    s.scheduleHomeSync = [] {};
    s.rememberDeletedPersona = [](QString) {};

    s.syncRemoteAuthToken = [] {};
    s.resumeRemoteAccess = [] { return done(); };
    s.stopRemoteHealthCheck = [] {};
    s.startUsbBridge = [] { return done(); };
    s.listenToUsbConnection = [] {};
    s.restoreLocalProviderUrls = [](std::optional<QString>) { return done(); };

    s.loadCloudProviders = [](bool) { return done(); };
    s.cloudProviders = [] { return QList<CloudApiProvider>{}; };
    s.activeCloudProviderId = []() -> std::optional<QString> { return std::nullopt; };
    s.loadServerProfiles = [providers = s.cloudProviders, active = s.activeCloudProviderId](AppSettings settings) {
        return ServerProfileService::instance().load(std::move(settings), providers(), active());
    };
    return s;
}
