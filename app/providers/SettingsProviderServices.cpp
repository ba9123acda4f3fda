// The real collaborators of the settings owner. Subsystems that are not built yet
// are no-ops here; each owner replaces its line when it lands.
#include "SettingsProvider.h"

#include "services/profiles/ServerProfileService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"

#include <QLoggingCategory>
#include <nlohmann/json.hpp>

namespace {
QCoro::Task<void> done()
{
    co_return;
}

QCoro::Task<AppSettings> same(AppSettings settings)
{
    co_return settings;
}

const QString kSettingsKey = QStringLiteral("app_settings");

// The store's reading, plus the stored text when the document is there but cannot be
// read, so the owner can keep it before its first save replaces it.
QCoro::Task<SettingsProvider::StoredSettings> loadStoredSettings()
{
    SettingsService service;
    Preferences &prefs = Preferences::instance();
    const std::optional<nlohmann::ordered_json> document = co_await service.loadSettingsDocument();
    if (!document) {
        // Absent, or present but not a JSON object (the store has logged it).
        co_return SettingsProvider::StoredSettings{AppSettings{}, prefs.getString(kSettingsKey)};
    }
    try {
        co_return SettingsProvider::StoredSettings{AppSettings::fromJson(*document), std::nullopt};
    } catch (const std::exception &error) {
        qWarning().noquote() << "Error loading settings: " + QString::fromUtf8(error.what());
    }
    co_return SettingsProvider::StoredSettings{AppSettings{}, prefs.getString(kSettingsKey)};
}
} // namespace

SettingsProvider::Services SettingsProvider::defaultServices()
{
    Services s;
    s.loadSettings = [] { return loadStoredSettings(); };
    s.saveSettings = [](AppSettings settings) -> QCoro::Task<void> {
        SettingsService service;
        co_await service.saveSettings(settings);
    };
    s.writePreference = [](QString key, QString text) {
        try {
            Preferences::instance().setString(key, text);
        } catch (const std::exception &error) {
            qWarning().noquote() << "Cannot keep the unreadable settings document: " + QString::fromUtf8(error.what());
        }
    };
    s.hasUsedAppForDays = []() -> QCoro::Task<bool> {
        SettingsService service;
        co_return co_await service.hasUsedAppForDays();
    };
    s.secretsDegraded = [] { return SecretStore::instance().hasDegraded(); };
    s.retryDegradedSecrets = [] { return SecretStore::instance().retryDegraded(); };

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
