// The real collaborators of the settings owner. A hook left empty means "the
// owner's own member".
#include "SettingsProvider.h"

#include "models/ProviderKind.h"

#include "remote/UsbBridgeService.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/homesync/HomeSyncService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "services/network/NetworkStatusService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/personas/BuiltinPersonaService.h"
#include "services/profiles/ServerProfileService.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"
#include "services/transcription/WhisperFileTranscriber.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/ServerReachability.h"

#include <QLoggingCategory>
#include <nlohmann/json.hpp>

namespace
{
// Fills the table of hooks through which SettingsProvider reaches storage, model, speech, persona,
// remote and cloud services. defaultServices returns a plain struct of functions; the lambdas look
// up the shared services when called, not when the table is built, so building it starts nothing.
// The helpers before it hold the two longer jobs: reading the stored settings while keeping text
// that cannot be read, and fitting the on-device selection to the models that are ready.
QCoro::Task<void> done()
{
    co_return;
}

SettingsProvider::ReadyLocalModel readyLocalModelOf(const QString &id, const QString &displayName, bool mlx)
{
    return SettingsProvider::ReadyLocalModel{.id = id, .displayName = displayName, .mlx = mlx};
}

// The on-device selection against the model store as it stands once loaded.
QCoro::Task<AppSettings> reconcileWithLocalModels(AppSettings settings, bool keepEngineChoice)
{
    // Checked before the waits, so other provider kinds do not load the model stores at all.
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (kind != ProviderKind::onDeviceGguf && kind != ProviderKind::onDeviceMlx) co_return settings;
    // Both stores are loaded before the ready entries are listed and the settings are matched to a
    // model.
    co_await LocalModelDownloadService::instance().init();
    co_await ModelDownloadService::instance().init();
    QList<SettingsProvider::ReadyLocalModel> ready;
    for (const LocalModelEntry &entry : LocalModelDownloadService::instance().readyEntries())
        ready.append(readyLocalModelOf(entry.info.id, entry.info.displayName, entry.info.engine == LocalEngine::mlx));
    std::optional<SettingsProvider::ReadyLocalModel> selected;
    // No match leaves selected empty, which makes reconciledOnDeviceSelection choose from the
    // ready list, or keep the settings if that list is empty.
    if (const std::optional<OnDeviceModel> spec = OnDeviceLLMService::specForSettings(settings))
        selected = readyLocalModelOf(spec->id, spec->displayName, spec->engine == QLatin1String("mlx"));
    co_return SettingsProvider::reconciledOnDeviceSelection(settings, keepEngineChoice, ready, selected);
}

// The store's reading, plus the stored text when the document is there but cannot be
// read, so the owner can keep it before its first save replaces it.
QCoro::Task<SettingsProvider::StoredSettings> loadStoredSettings()
{
    SettingsService service;
    Preferences &prefs = Preferences::instance();
    const std::optional<nlohmann::ordered_json> document = co_await service.loadSettingsDocument();
    if (!document) {
        // Absent, or present but not a JSON object (the store has logged it).
        co_return SettingsProvider::StoredSettings{AppSettings{}, prefs.getString(SecretStore::settingsDocumentKey())};
    }
    // The document is a JSON object here, but a field of the wrong type can still make fromJson
    // throw. Then default settings go back together with the raw text.
    try {
        co_return SettingsProvider::StoredSettings{AppSettings::fromJson(*document), std::nullopt};
    } catch (const std::exception &error) {
        qWarning().noquote() << "Error loading settings: " + QString::fromUtf8(error.what());
    }
    co_return SettingsProvider::StoredSettings{AppSettings{}, prefs.getString(SecretStore::settingsDocumentKey())};
}
} // namespace

SettingsProvider::Services SettingsProvider::defaultServices()
{
    Services s;
    s.store.loadSettings = [] { return loadStoredSettings(); };
    // The settings come by value and the service is a local, so both live in the coroutine until
    // the save has finished.
    s.store.saveSettings = [](AppSettings settings) -> QCoro::Task<void> {
        SettingsService service;
        co_await service.saveSettings(settings);
    };
    // A failed write is logged and swallowed, so it does not stop the caller.
    s.store.writePreference = [](QString key, QString text) {
        try {
            Preferences::instance().setString(key, text);
        } catch (const std::exception &error) {
            qWarning().noquote() << "Cannot keep the unreadable settings document: " + QString::fromUtf8(error.what());
        }
    };
    s.store.readPreference = [](QString key) { return Preferences::instance().getString(key); };
    s.store.removePreference = [](QString key) {
        try {
            Preferences::instance().remove(key);
        } catch (const std::exception &error) {
            qWarning().noquote() << "Cannot remove a preference: " + QString::fromUtf8(error.what());
        }
    };
    // Awaited here instead of returning the service's task, which would let the local service end
    // before the task does.
    s.store.hasUsedAppForDays = []() -> QCoro::Task<bool> {
        SettingsService service;
        co_return co_await service.hasUsedAppForDays();
    };
    // An unavailable store counts as degraded too, even when it has recorded no degraded secret.
    s.store.secretsDegraded = [] {
        const SecretStore &secrets = SecretStore::instance();
        return secrets.hasDegraded() || !secrets.isAvailable();
    };
    s.store.retryDegradedSecrets = [] { return SecretStore::instance().retryDegraded(); };

    // Model list and LM Studio loading (the owner's own members where a hook is empty),
    // the on-device selection and the downloads to resume.
    s.models.reconcileContextWindowWithLoad = [](AppSettings settings) {
        return SettingsProvider::reconciledContextWindow(settings);
    };
    // Passing false leaves the engine choice open: if the selected model runs on the other engine
    // and no ready model fits, the kind follows the model.
    s.models.reconcileOnDeviceEngineSelection = [](AppSettings settings) {
        return reconcileWithLocalModels(std::move(settings), false);
    };
    // Here the caller decides. With true, a chosen engine that has no ready model keeps its kind,
    // and a selection from the other engine is emptied.
    s.models.reconcileOnDeviceSelection = [](AppSettings settings, bool keepEngineChoice) {
        return reconcileWithLocalModels(std::move(settings), keepEngineChoice);
    };
    s.models.resumeInterruptedDownloads = []() -> QCoro::Task<void> {
        // init() comes first and is awaited, so the managers start on a loaded download service.
        co_await ModelDownloadService::instance().init();
        // Both managers start theirs at once; each runs its own side by side.
        QCoro::Task<void> voices = KokoroModelManager::instance().resumeInterruptedDownloads();
        QCoro::Task<void> recognition = WhisperModelManager::instance().resumeInterruptedDownloads();
        // The tasks already run, so waiting for them one after the other costs no extra time; the
        // hook ends when both are done.
        co_await voices;
        co_await recognition;
    };
    s.models.unloadOnDeviceModels = [] { return OnDeviceLLMService::instance().unloadAll(); };
    s.models.readyLocalModelCount = [] { return int(LocalModelDownloadService::instance().readyEntries().size()); };
    // The yes or no is dropped, because this hook returns a task without a value.
    s.models.loadReasoningSupport = [](QString modelId) -> QCoro::Task<void> {
        co_await ReasoningSupportService::instance().isSupported(modelId);
    };
    s.models.ingestReasoningCatalog = [](QList<LMStudioModel> models) {
        ReasoningSupportService::instance().ingestCatalog(models);
    };
    s.models.refreshNetworkStatus = [] { return NetworkStatusService::instance().refresh(); };
    s.models.networkSnapshot = [] { return NetworkStatusService::instance().snapshot(); };
    s.models.probeServer = [](QUrl uri) { return ServerReachability::probe(uri); };

    s.speech.setWhisperModelId = [](QString id) { WhisperModelManager::instance().setSelectedModelId(id); };
    s.speech.resetWhisperEngine = [] { return WhisperSttService::instance().resetEngine(); };
    // Disposing is a plain call, so done() supplies the finished task that the hook has to return.
    s.speech.disposeWhisperFileWorker = [] {
        WhisperFileTranscriber::instance().disposeWorkerForModelChange();
        return done();
    };

    s.personas.ensureBuiltinPersonas = [](AppSettings settings) {
        return BuiltinPersonaService::ensureSeeded(std::move(settings));
    };
    s.personas.updateWidgetPersonas = [](QList<SystemPrompt> prompts) {
        WidgetDataService::updatePersonas(std::move(prompts)); // not waited for
    };
    s.personas.scheduleHomeSync = [] { HomeSyncService::instance().schedule(); };
    s.personas.rememberDeletedPersona = [](QString id) { HomeSyncService::instance().rememberDeletedPersona(id); };

    // Both services get the same pair in one call, so they cannot disagree. Empty values are
    // assigned too and so remove the former ones.
    s.remote.syncRemoteAuthToken = [](std::optional<QString> token, std::optional<QString> relayUrl) {
        OllamaService &ollama = OllamaService::instance();
        ollama.remoteAuthToken = token;
        ollama.remoteServerUrl = relayUrl;
        CloudApiService &cloud = CloudApiService::instance();
        cloud.remoteAuthToken = token;
        cloud.remoteServerUrl = relayUrl;
    };
    // Remote access itself is RemoteHostMode's own; USB mode's bridge is reached here.
    s.remote.startUsbBridge = [] { return UsbBridgeService::instance().start(); };
    // The hook takes a function, not a text, so the bridge can ask for the token again later.
    s.remote.setUsbBridgeToken = [](std::function<QString()> token) {
        UsbBridgeService::instance().setTokenProvider(std::move(token));
    };
    s.remote.stopUsbBridge = [] { return UsbBridgeService::instance().stop(); };
    s.remote.isUsbPeerConnected = [] { return UsbBridgeService::instance().isMacConnected(); };
    // Qt drops this connection when context is destroyed, so onChange is not called for an owner
    // that is gone. The returned handle allows an earlier disconnect.
    s.remote.listenToUsbConnection = [](QObject *context, std::function<void(bool)> onChange) {
        return QObject::connect(&UsbBridgeService::instance(), &UsbBridgeService::connectionChanged, context,
                                std::move(onChange));
    };

    s.cloud.loadCloudProviders = [](bool force) { return CloudApiService::instance().load(force); };
    s.cloud.cloudProviders = [] { return CloudApiService::instance().providers(); };
    // The id is copied out, and no active provider becomes an empty optional.
    s.cloud.activeCloudProviderId = []() -> std::optional<QString> {
        if (const auto active = CloudApiService::instance().activeProvider()) return active->id;
        return std::nullopt;
    };
    s.cloud.setActiveCloudProvider = [](std::optional<QString> id) {
        return CloudApiService::instance().setActiveProvider(std::move(id));
    };
    s.cloud.saveCloudProvider = [](CloudApiProvider provider) {
        return CloudApiService::instance().saveProvider(std::move(provider));
    };
    s.cloud.fetchCloudModelsDetailed = [](CloudApiProvider provider) {
        return CloudApiService::instance().fetchModelsDetailed(std::move(provider));
    };
    s.cloud.fetchCloudModels = [](CloudApiProvider provider) {
        return CloudApiService::instance().fetchModels(std::move(provider));
    };
    // The two hooks above are captured by copy at this point, so they must be assigned first.
    // Replacing them later in the returned table does not change what this one calls.
    s.cloud.loadServerProfiles = [providers = s.cloud.cloudProviders,
                                  active = s.cloud.activeCloudProviderId](AppSettings settings) {
        return ServerProfileService::instance().load(std::move(settings), providers(), active());
    };
    // The written return type keeps this a reference; without it the lambda would return by value
    // and try to copy the service.
    s.cloud.serverProfiles = []() -> ServerProfileService & { return ServerProfileService::instance(); };
    return s;
}
