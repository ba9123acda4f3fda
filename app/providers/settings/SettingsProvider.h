#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/ConnectionIssue.h"
#include "models/LMStudioModel.h"
#include "models/ModelLoadConfigDiff.h"
#include "models/ModelLoadConflictAction.h"
#include "models/NetworkSnapshot.h"
#include "models/ServerProfile.h"
#include "providers/settings/CloudProfiles.h"
#include "providers/settings/LmStudioDownloads.h"
#include "providers/settings/UnslothLoading.h"
#include "remote/RemoteConnectionInfo.h"
#include "remote/providers/RemoteHostMode.h"
#include "services/cloudapi/CloudModelInfo.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

class AppSettingsQml;
class QTimer;
class LMStudioService;
class ModelLoadPresenter;
enum class ProbeResult;

// The settings owner: holds the current AppSettings record and the live state around
// it, replaces the record on every change, saves it and notifies.
//
// Saves are coalesced: a change marks the record dirty and a short timer writes the
// latest state once, so a slider drag issues a handful of writes instead of one per
// step. Operations that await their save (updateSettings, the saving start-up steps,
// the home-sync operations) flush at once and wait until a write holding their state
// has finished. The last state always wins.
class SettingsProvider : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("providers/AppSettingsQml.h")
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the app root: read AppBootstrap.settingsProvider")
    // Typed, one change signal per field (generated from settings_fields.json).
    Q_PROPERTY(AppSettingsQml *settings READ settingsQml CONSTANT)
    Q_PROPERTY(QString connectionError READ connectionErrorText NOTIFY changed)
    // Read-only: only the owner's model-list fetch sets it.
    Q_PROPERTY(bool isLoadingModels READ isLoadingModels NOTIFY changed)
    Q_PROPERTY(QVariantList availableModels READ availableModelsList NOTIFY changed)
    Q_PROPERTY(QString loadingModelId READ loadingModelIdText NOTIFY changed)
    Q_PROPERTY(bool needsSetup READ needsSetup NOTIFY changed)
    Q_PROPERTY(bool needsConnectionHelp READ needsConnectionHelp NOTIFY changed)
    Q_PROPERTY(bool needsGetStartedGuidance READ needsGetStartedGuidance NOTIFY changed)

public:
    // What the stored document gave: the record (defaults when it could not be read)
    // and, when it was present but unreadable, its text, so it can be kept.
    struct StoredSettings {
        AppSettings settings;
        std::optional<QString> unreadableDocument;
    };

    // The collaborators of the owner, one callable per call it makes into the store
    // and into other subsystems, grouped by the subsystem they reach. defaultServices()
    // wires the real ones; tests replace them with fakes.
    struct Services {
        // The settings document, the preferences and the secrets.
        struct Store {
            std::function<QCoro::Task<StoredSettings>()> loadSettings;
            std::function<QCoro::Task<void>(AppSettings)> saveSettings;
            std::function<void(QString key, QString text)> writePreference;
            std::function<std::optional<QString>(QString key)> readPreference;
            std::function<void(QString key)> removePreference;
            std::function<QCoro::Task<bool>()> hasUsedAppForDays;
            std::function<bool()> secretsDegraded;
            std::function<QCoro::Task<bool>()> retryDegradedSecrets;
        };
        Store store;
        // The model list, loading and downloads, the network checks before a fetch
        // and the reasoning memory.
        struct Models {
            std::function<AppSettings(AppSettings)> reconcileContextWindowWithLoad;
            std::function<QCoro::Task<AppSettings>(AppSettings)> reconcileOnDeviceEngineSelection;
            std::function<QCoro::Task<AppSettings>(AppSettings, bool keepEngineChoice)> reconcileOnDeviceSelection;
            std::function<QCoro::Task<void>()> resumeInterruptedDownloads;
            // Empty: the owner's own _loadModelsAfterStartup.
            std::function<QCoro::Task<void>()> loadModelsAfterStartup;
            std::function<int()> readyLocalModelCount;
            // Frees every on-device model (before another engine takes over).
            std::function<QCoro::Task<void>()> unloadOnDeviceModels;
            // The reasoning memory learns each LM Studio list.
            std::function<void(QList<LMStudioModel>)> ingestReasoningCatalog;
            // Network check before a model list is fetched.
            std::function<NetworkSnapshot()> refreshNetworkStatus;
            std::function<NetworkSnapshot()> networkSnapshot;
            std::function<QCoro::Task<ProbeResult>(QUrl)> probeServer;
            std::function<QCoro::Task<void>(QString)> loadReasoningSupport;
        };
        Models models;
        // Speech recognition.
        struct Speech {
            std::function<void(QString)> setWhisperModelId;
            std::function<QCoro::Task<void>()> resetWhisperEngine;
            std::function<QCoro::Task<void>()> disposeWhisperFileWorker;
        };
        Speech speech;
        // Personas, the home screen widget and home sync.
        struct Personas {
            std::function<QCoro::Task<AppSettings>(AppSettings)> ensureBuiltinPersonas;
            std::function<void(QList<SystemPrompt>)> updateWidgetPersonas;
            std::function<void()> scheduleHomeSync;
            std::function<void(QString)> rememberDeletedPersona;
        };
        Personas personas;
        // Remote access and USB (the mode's own clients).
        using Remote = RemoteHostMode::Services;
        Remote remote;
        // The cloud provider registry and the server profiles (CloudProfiles' own).
        using Cloud = CloudProfiles::Services;
        Cloud cloud;
    };
    static Services defaultServices();

    explicit SettingsProvider(QObject *parent = nullptr);
    explicit SettingsProvider(Services services, QObject *parent = nullptr);
    ~SettingsProvider() override;

    // The current record; it changes only through the owner's operations.
    const AppSettings &settings() const { return m_settings; }
    // ---- State (read directly; assigned only by the owner's operations) ----
    bool isLoadingModels() const { return m_isLoadingModels; }
    const std::optional<QString> &connectionError() const { return m_connectionError; }
    const std::optional<QString> &loadingModelId() const { return m_loadingModelId; }
    const QList<LMStudioModel> &availableModels() const { return m_availableModels; }

    // The owner's own client for LM Studio and OpenAI-style servers.
    LMStudioService &lmStudioService() { return *m_lmStudioService; }

    // Remote access and USB mode: entering and leaving it, and the paired host's status.
    RemoteHostMode &remoteHost() const { return *m_remoteHost; }

    // ---- Construction, start-up load, updates and lifecycle ----
    QCoro::Task<void> loadSettings();
    QCoro::Task<void> updateSettings(AppSettings newSettings, std::optional<QString> fromSlot = std::nullopt,
                                     bool keepOnDeviceEngineChoice = false);
    void notifyListeners();
    void onAppPaused();
    QCoro::Task<void> onAppResumed();
    QCoro::Task<void> recoverSecretsIfNeeded();
    // The secret store answers again (after a lock, a cancelled prompt or no
    // keyring): reads the cloud providers and the settings again, once at a
    // time. What was saved while it did not answer has reached it by then.
    QCoro::Task<void> reloadAfterSecretsAnswered();
    // The record this owner starts with is only the defaults: nothing of it is
    // written until the first load has read the stored document (a change
    // before that applies to a record the load replaces). The app root asks
    // for this; an owner made without it saves from the start.
    void holdSavesUntilLoaded() { m_savesHeldUntilLoaded = !m_recordLoaded; }

    // Writes a pending save now and waits for it (used before quitting).
    QCoro::Task<void> flushPendingSave();
    // Save statistics: writes issued to the store so far.
    int savesIssued() const { return m_savesIssued; }
    // How long changes may wait to be written together (milliseconds).
    void setSaveDelay(int milliseconds);

    // One change of the record from the QML face: assign, save, notify.
    void applyChanges(const AppSettings::Changes &changes);

    // ---- Setters with a rule of their own (the plain ones are at the end) ----
    Q_INVOKABLE void markFullWidthAssistantNudgeShown();
    void updateExpressionSpriteMode(const QString &mode);
    void setSpritePanelCollapsed(bool value);
    Q_INVOKABLE void setAdvancedSettings(bool value);
    bool isAdvancedSettings() const { return m_settings.isAdvancedSettings(); }
    Q_INVOKABLE void completeOnboarding();
    Q_INVOKABLE void completeAudioSetup();
    Q_INVOKABLE void updateVoiceCallMode();
    QCoro::Task<void> updateWhisperModelId(QString id);
    Q_INVOKABLE void clearConnectionError();

    // ---- Personas ----
    void addSystemPrompt(const SystemPrompt &prompt);
    Q_INVOKABLE void duplicateSystemPrompt(const QString &id);
    void selectSystemPrompt(const std::optional<QString> &id);
    // Selects the persona and switches to the back-end and model it prefers
    // (SettingsProviderPersonaSwitch.cpp).
    QCoro::Task<void> applyPersonaPreferredSettings(SystemPrompt persona);
    QCoro::Task<void> _activatePersonaProviderKind(QString kind, std::optional<QString> cloudProviderId);
    Q_INVOKABLE void updateSystemPrompt(const QString &text);
    void updateSavedSystemPrompt(const SystemPrompt &prompt);
    Q_INVOKABLE void deleteSystemPrompt(const QString &id);
    QCoro::Task<void> setHomeSyncEnabled(bool value);
    QCoro::Task<void> setHomeSyncPersonaIds(QStringList ids);
    QCoro::Task<void> setHomeSyncPersonasEnabled(bool value);
    QCoro::Task<bool> applyHomeSyncPersonas(bool enabled, QList<SystemPrompt> prompts, QStringList syncIds,
                                            std::optional<Timestamp> updatedAt = std::nullopt);
    QCoro::Task<bool> removeHomeSyncPersonas(QSet<QString> ids);

    // ---- Tools and MCP ----
    void updateEnableToolUse(bool value);
    void updateEnableWebSearch(bool value);
    void updatePreferSearxng(bool value);
    void updateUnlimitedToolCalls(bool value);
    void updateEnableCodeSandbox(bool value);
    void updateSearchResultsCount(qint64 value);
    void updateSearXngUrl(const QString &url);
    void updateMcpServers(const QList<McpServerConfig> &servers);
    void updateIntegratedMcps(const QList<IntegratedMcpConfig> &mcps);
    Q_INVOKABLE void addIntegratedMcp(const QString &name);
    Q_INVOKABLE void removeIntegratedMcp(const QString &name);
    Q_INVOKABLE void renameIntegratedMcp(const QString &oldName, const QString &newName);
    Q_INVOKABLE void toggleIntegratedMcp(const QString &name);
    Q_INVOKABLE void toggleMcpServer(const QString &label);

    // ---- Parameter presets ----
    void applyGlobalParamPreset(const ParamPreset &preset);
    void upsertModelParamPreset(const QString &key, const ParamPreset &preset);
    void clearModelParamPreset(const QString &key);
    std::optional<QString> currentModelParamKey() const;
    void preferLoadedParamsForChat(const QString &modelId);
    bool prefersLoadedParams(const QString &modelId) const { return m_preferLoadedModelIds.contains(modelId); }
    void _persistModelsPreferLoadedParams();
    void _clearModelsPreferLoadedParams();

    // ---- Cloud provider registry and server profiles (providers/settings/CloudProfiles.h) ----
    CloudProfiles &cloudProfiles() const { return *m_cloudProfiles; }

    // ---- Cloud provider resolution and connection guidance ----
    // The provider serving the active kind.
    std::optional<CloudApiProvider> resolveCloudProvider() const;
    bool isCloudProviderReady() const;
    std::optional<QString> _activeCloudProviderId() const;
    bool isProviderConfigured() const;
    bool needsSetup() const;
    bool needsConnectionHelp() const;
    bool needsGetStartedGuidance() const;

    std::optional<ConnectionIssue>
    resolveGlobalConnectionIssue(const std::optional<QString> &error = std::nullopt) const;

    // ---- The LM Studio server (SettingsProviderModels.cpp) ----
    // Whether the LM Studio server at `serverUrl` answers; a failure leaves its
    // user text in connectionError(). Never throws.
    QCoro::Task<bool> testConnection();
    // Takes the address as given (not normalised): saved, listeners told,
    // nothing reloaded or tested.
    void updateServerUrl(const QString &url);

    // ---- On-device selection (SettingsProviderOnDevice.cpp) ----
    // Makes the on-device kind, local model and selected model agree with the
    // ready models; a changed record is saved (awaited), without notifying.
    QCoro::Task<void> _reconcileOnDeviceEngineSelection();
    // A ready on-device model as the selection rule sees it.
    struct ReadyLocalModel {
        QString id;
        QString displayName;
        bool mlx = false;
    };
    // Makes the on-device engine, the on-device model and the selected model
    // agree with the ready models (in store order); `selected` is the chosen
    // model's record, none when nothing is chosen or its record is gone. The
    // same record comes back when nothing changes.
    static AppSettings reconciledOnDeviceSelection(const AppSettings &settings, bool keepEngineChoice,
                                                   const QList<ReadyLocalModel> &ready,
                                                   const std::optional<ReadyLocalModel> &selected);

    // ---- Model list and selection (SettingsProviderModels.cpp) ----
    QCoro::Task<void> loadAvailableModels(bool silent = false);
    QCoro::Task<void> _fetchAvailableModels(bool silent, quint64 generation);
    QCoro::Task<std::optional<QString>> _modelListPreflight(QString providerKind);
    QCoro::Task<void> _loadModelsAfterStartup();
    QCoro::Task<QList<LMStudioModel>> fetchModelsForBackend(QString kind);
    QCoro::Task<void> refreshModels();
    QList<LMStudioModel> chatAvailableModels() const;
    QList<LMStudioModel> embeddingAvailableModels() const;
    QString _friendlyConnectionError(const QString &error) const;
    bool _reconcileSelectedModelWithCatalog();
    QCoro::Task<void> _syncActiveCloudModel(std::optional<QString> modelId);
    void updateSelectedModel(const std::optional<QString> &modelId);
    void updateSelectedEmbeddingModel(const std::optional<QString> &modelId);
    void updateAutoUnloadTtlMinutes(const std::optional<qint64> &minutes);
    Q_INVOKABLE void togglePinnedModel(const QString &modelId);
    Q_INVOKABLE bool isModelPinned(const QString &modelId) const { return m_settings.pinnedModels.contains(modelId); }
    // A list row made from a cloud provider's model (vision/tools/thinking flags).
    // For Unsloth, the server's inference status read during the fetch says which is loaded.
    static LMStudioModel modelFromCloudInfo(const CloudModelInfo &info, CloudApiType type,
                                            const nlohmann::ordered_json *unslothStatus = nullptr);

    // ---- Per-server memory of the selected model ----
    QString _modelSlotKey() const;
    void _rememberSelectedModel(const std::optional<QString> &modelId, const std::optional<QString> &key);
    void _restoreSelectedModel(const QString &key, const std::optional<QString> &fallback);

    // ---- LM Studio loading and load configuration (SettingsProviderLoading.cpp) ----
    std::optional<LMStudioModel> resolveLmStudioModel(const std::optional<QString> &modelId) const;
    std::optional<LMStudioModel> _findModel(const QString &modelId) const;
    std::optional<LMStudioModel> findModelById(const QString &modelId) const { return _findModel(modelId); }
    std::optional<qint64> selectedModelLoadedContextLength() const;
    AppSettings settingsForModelLoad(const std::optional<QString> &modelId = std::nullopt) const;
    nlohmann::ordered_json buildLoadConfig(const QString &modelId) const;
    bool shouldOmitLoadParamsInChat(const QString &modelId) const;
    QCoro::Task<void> _refreshLmStudioList();
    // False: the user cancelled. `presenter` shows the dialogs (none: no dialog can be shown).
    QCoro::Task<bool> prepareModelForLmStudioUse(QString modelId, QPointer<ModelLoadPresenter> presenter,
                                                 bool reuseLoadedWithoutPrompt = false);
    QCoro::Task<bool> loadSpecificModel(QString modelId, QPointer<ModelLoadPresenter> presenter);
    QCoro::Task<bool> unloadSpecificModel(QString modelId);
    // `alongside`: a further instance is loaded even when one is loaded already.
    QCoro::Task<bool> _loadModelWithParvelConfig(QString modelId, bool alongside = false);
    QCoro::Task<bool> _loadModelWithParvelConfigImpl(QString modelId, bool alongside);
    QCoro::Task<std::optional<ModelLoadConflictAction>>
    _promptLoadConfigConflict(QPointer<ModelLoadPresenter> presenter, ModelLoadConfigDiff diff, LMStudioModel model);
    QCoro::Task<bool> _applyLoadConflictAction(ModelLoadConflictAction action, LMStudioModel model);
    QCoro::Task<bool> _applyChosenAction(ModelLoadConflictAction action, LMStudioModel model);
    QCoro::Task<void> _unloadLmStudioModel(LMStudioModel model);
    QCoro::Task<void> promptReloadIfLoadedContextStale(QPointer<ModelLoadPresenter> presenter);
    void _reconcileContextWindowWithLoad();
    // The rule of _reconcileContextWindowWithLoad on a record (also the start-up hook).
    static AppSettings reconciledContextWindow(const AppSettings &settings);
    bool isReloadPromptActive() const { return _reloadPromptActive; }

    // ---- LM Studio downloads (providers/settings/LmStudioDownloads.h) ----
    LmStudioDownloads &lmStudioDownloads() const { return *m_lmStudioDownloads; }
    // Follows again LM Studio's job and the speech-model downloads a restart interrupted.
    QCoro::Task<void> _resumeInterruptedDownloads();

    // ---- Unsloth loading (providers/settings/UnslothLoading.h) ----
    UnslothLoading &unslothLoading() const { return *m_unslothLoading; }

Q_SIGNALS:
    void changed();
    // A write of the settings document has finished (internal ordering of saves).
    void saveFinished();
    // A load of _inFlightLoads has ended (joins second requests for the same model).
    void _inFlightLoadFinished(quint64 token, bool result);
    // The newest model-list fetch has ended.
    void _modelListSettled();

private:
    // Tests set up a record in place (tests/support/SettingsProviderTestPeer.h).
    friend struct SettingsProviderTestPeer;

    AppSettingsQml *settingsQml() const { return m_settingsQml; }
    QString connectionErrorText() const { return m_connectionError.value_or(QString()); }
    QVariantList availableModelsList() const;
    QString loadingModelIdText() const { return m_loadingModelId.value_or(QString()); }

    // Update discipline: assign, start the (coalesced) save, notify.
    void _assignSaveNotify(AppSettings next);
    void _startSave();
    QCoro::Task<void> _saveAwaited();
    QCoro::Task<void> _runSaves();
    void _keepUnreadableDocument();
    void _migrateImagePathsToRelative();
    void _afterPersonaListChange(bool scheduleSync);
    void _maybeSchedulePersonaSync();

    void _configureLmStudioClient();
    void _syncRemoteAuthToken();

    void _startModelsAfterStartup();
    void _forgetPreferLoaded(const QStringList &ids);
    std::optional<QString> _resolvedModelId(const QString &modelId) const;

    Services m_services;
    AppSettings m_settings;
    // Made before the parts whose steps reach it, so it is gone after them.
    std::unique_ptr<CloudProfiles> m_cloudProfiles;
    std::unique_ptr<RemoteHostMode> m_remoteHost;
    QList<QString> m_preferLoadedModelIds; // insertion-ordered set
    std::unique_ptr<LMStudioService> m_lmStudioService;
    std::unique_ptr<LmStudioDownloads> m_lmStudioDownloads;
    std::unique_ptr<UnslothLoading> m_unslothLoading;
    // Each model-list fetch takes the next number; a fetch that finds a newer one
    // running when it resumes leaves the state to it.
    quint64 m_modelListGeneration = 0;
    quint64 m_modelListSettledGeneration = 0;
    bool m_isLoadingModels = false;
    std::optional<QString> m_connectionError;
    std::optional<QString> m_loadingModelId;
    QList<LMStudioModel> m_availableModels;
    QHash<QString, quint64> _inFlightLoads; // model id -> token of its running load
    quint64 m_nextLoadToken = 0;
    bool _reloadPromptActive = false;

    // Save coalescing.
    QTimer *m_saveTimer = nullptr;
    quint64 m_requestedGeneration = 0;
    quint64 m_writtenGeneration = 0;
    bool m_saving = false;
    int m_savesIssued = 0;
    std::optional<QString> m_unreadableDocument;
    // The record came from the store (the first load's step 1 ran).
    bool m_recordLoaded = false;
    bool m_savesHeldUntilLoaded = false;
    bool m_reloadingAfterSecrets = false;

    AppSettingsQml *m_settingsQml = nullptr;
    mutable QVariantList m_availableModelsCache;
    mutable bool m_availableModelsValid = false;

public:
    // ---- Plain setters: assign, save, notify (generated from settings_fields.json) ----
#include "providers/settings/SettingsProviderSetterDecls.inc"
};
