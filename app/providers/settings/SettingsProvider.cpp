/*
 * Holds the settings record, loads it at start, replaces it as a whole and writes it to the store.
 * Two counters drive the saving: a change raises m_requestedGeneration, and the record is unsaved
 * while m_writtenGeneration is behind it, so many changes can share one write. The constructor
 * gives the cloud, remote, LM Studio and Unsloth parts lambdas into this object, through which
 * they work on the same record. The steps of loadSettings() run in order, because later ones use
 * the record that earlier ones repaired. Listeners learn of changes through changed(), which also
 * refreshes the QML copy.
 */
#include "SettingsProvider.h"

#include "models/ProviderKind.h"
#include "providers/AppSettingsQml.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/speech/WhisperModelManager.h"
#include "utils/NextSignal.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QtDebug>
#include <nlohmann/json.hpp>

namespace
{
// Changes typed while dragging a slider land within this window and are written once.
constexpr int kDefaultSaveDelayMs = 150;

const QString kOnDeviceDefaultPersona = QStringLiteral("builtin_persona_default");

// An absolute path inside the app's documents folder is stored relative to it.
std::optional<QString> toRelativePath(const std::optional<QString> &path)
{
    if (!path || path->isEmpty()) return path;
    const QString marker = QStringLiteral("/Documents/");
    const qsizetype at = path->indexOf(marker);
    // "/data/Documents/img/a.png" has the marker at 5 and gives "img/a.png". A path without a
    // leading slash is returned unchanged, so running this again on a converted path does nothing.
    if (!path->startsWith(u'/') || at < 0) return path;
    return path->mid(at + marker.size());
}

QVariant toVariant(const nlohmann::ordered_json &j)
{
    switch (j.type()) {
    case nlohmann::ordered_json::value_t::null:
        return {};
    case nlohmann::ordered_json::value_t::boolean:
        return j.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
        return QVariant::fromValue(j.get<qint64>());
    case nlohmann::ordered_json::value_t::number_float:
        return j.get<double>();
    case nlohmann::ordered_json::value_t::string:
        return QString::fromStdString(j.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
        QVariantList list;
        for (const auto &e : j)
            list.append(toVariant(e));
        return list;
    }
    case nlohmann::ordered_json::value_t::object: {
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(*it));
        return map;
    }
    default:
        return {};
    }
}
} // namespace

SettingsProvider::SettingsProvider(QObject *parent) : SettingsProvider(defaultServices(), parent) {}

SettingsProvider::SettingsProvider(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_lmStudioService(std::make_unique<LMStudioService>()),
      m_saveTimer(new QTimer(this))
{
    CloudProfiles::Owner profilesOwner;
    profilesOwner.settings = [this]() -> const AppSettings & { return m_settings; };
    profilesOwner.update = [this](AppSettings next, std::optional<QString> fromSlot) {
        return updateSettings(std::move(next), std::move(fromSlot));
    };
    // m_remoteHost is created only further down, after CloudProfiles, and is looked up at call
    // time; calling this from the CloudProfiles constructor would dereference a null pointer.
    profilesOwner.remoteHost = [this]() -> RemoteHostMode & { return *m_remoteHost; };
    profilesOwner.reconcileOnDeviceSelection = [this] { return _reconcileOnDeviceEngineSelection(); };
    profilesOwner.modelSlotKey = [this] { return _modelSlotKey(); };
    profilesOwner.rememberSelectedModel = [this](std::optional<QString> modelId, QString slot) {
        _rememberSelectedModel(modelId, slot);
    };
    profilesOwner.setConnectionError = [this](std::optional<QString> error) { m_connectionError = std::move(error); };
    profilesOwner.notify = [this] { notifyListeners(); };
    profilesOwner.loadModels = [this] { return loadAvailableModels(); };
    profilesOwner.unloadOnDeviceModels = m_services.models.unloadOnDeviceModels;
    profilesOwner.readyLocalModelCount = m_services.models.readyLocalModelCount;
    // The registry's slots are the part's alone from here on.
    m_cloudProfiles = std::make_unique<CloudProfiles>(std::move(m_services.cloud), std::move(profilesOwner));
    RemoteHostMode::Owner owner;
    owner.settings = [this]() -> const AppSettings & { return m_settings; };
    // Replaces the record and nothing more: saving and notifying are separate steps (startSave,
    // saveAwaited, notify).
    owner.assign = [this](AppSettings next) { m_settings = std::move(next); };
    owner.startSave = [this] { _startSave(); };
    owner.saveAwaited = [this] { return _saveAwaited(); };
    owner.notify = [this] { notifyListeners(); };
    owner.setConnectionError = [this](std::optional<QString> error) { m_connectionError = std::move(error); };
    owner.modelSlotKey = [this] { return _modelSlotKey(); };
    // Expects the switch to have happened already: the old model is filed under the key passed in,
    // then the model of the slot that is current now is restored.
    owner.swapModelSlot = [this](QString oldKey, std::optional<QString> oldModel) {
        _rememberSelectedModel(oldModel, oldKey);
        _restoreSelectedModel(_modelSlotKey(), std::nullopt);
    };
    owner.syncAuthToken = [this] { _syncRemoteAuthToken(); };
    owner.loadModels = [this] { return loadAvailableModels(); };
    owner.resolveCloudProvider = [this] { return resolveCloudProvider(); };
    owner.cloudProviders = [this] { return m_cloudProfiles->providers(); };
    owner.setActiveCloudProvider = [this](std::optional<QString> id) {
        return m_cloudProfiles->setActive(std::move(id));
    };
    owner.saveCloudProvider = [this](CloudApiProvider provider) { return m_cloudProfiles->save(std::move(provider)); };
    owner.serverProfiles = [this] { return m_cloudProfiles->namedProfiles(); };
    m_remoteHost = std::make_unique<RemoteHostMode>(m_services.remote, std::move(owner));
    LmStudioDownloads::Owner downloadsOwner;
    downloadsOwner.settings = [this]() -> const AppSettings & { return m_settings; };
    downloadsOwner.client = [this]() -> LMStudioService & {
        _configureLmStudioClient();
        return *m_lmStudioService;
    };
    downloadsOwner.notify = [this] { notifyListeners(); };
    downloadsOwner.setConnectionError = [this](std::optional<QString> error) { m_connectionError = std::move(error); };
    downloadsOwner.loadModels = [this] { return loadAvailableModels(); };
    // The store's preference hooks may be unset, and calling an empty std::function throws
    // std::bad_function_call, so the three preference lambdas test their hook first.
    downloadsOwner.writePreference = [this](QString key, QString text) {
        if (m_services.store.writePreference) m_services.store.writePreference(std::move(key), std::move(text));
    };
    downloadsOwner.readPreference = [this](QString key) -> std::optional<QString> {
        if (!m_services.store.readPreference) return std::nullopt;
        return m_services.store.readPreference(std::move(key));
    };
    downloadsOwner.removePreference = [this](QString key) {
        if (m_services.store.removePreference) m_services.store.removePreference(std::move(key));
    };
    m_lmStudioDownloads = std::make_unique<LmStudioDownloads>(std::move(downloadsOwner));
    UnslothLoading::Owner unslothOwner;
    unslothOwner.settings = [this]() -> const AppSettings & { return m_settings; };
    unslothOwner.resolveCloudProvider = [this] { return resolveCloudProvider(); };
    unslothOwner.cloudProviders = [this] { return m_cloudProfiles->providers(); };
    unslothOwner.ownerClient = [this]() -> const LMStudioService & { return *m_lmStudioService; };
    unslothOwner.resolveModel = [this](const std::optional<QString> &modelId) { return resolveLmStudioModel(modelId); };
    unslothOwner.findModel = [this](const QString &modelId) { return _findModel(modelId); };
    unslothOwner.setConnectionError = [this](std::optional<QString> error) { m_connectionError = std::move(error); };
    unslothOwner.setLoadingModelId = [this](std::optional<QString> id) { m_loadingModelId = std::move(id); };
    unslothOwner.notify = [this] { notifyListeners(); };
    unslothOwner.loadModels = [this] { return loadAvailableModels(); };
    unslothOwner.isReloadPromptActive = [this] { return _reloadPromptActive; };
    unslothOwner.setReloadPromptActive = [this](bool active) { _reloadPromptActive = active; };
    m_unslothLoading = std::make_unique<UnslothLoading>(std::move(unslothOwner));
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kDefaultSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, [this] { _runSaves(); });
    m_settingsQml = new AppSettingsQml(this);
    // Emptying the cache here means that a new m_availableModels shows up in availableModelsList()
    // only once changed() has been emitted. Qt calls slots in connection order, so this runs
    // before the slots of listeners that connect after construction.
    connect(this, &SettingsProvider::changed, this, [this] {
        m_availableModelsValid = false;
        m_settingsQml->sync(m_settings);
    });
    // Recognition moved to another ready Whisper model on its own (the chosen
    // one is missing): the setting follows. The engine is already on that
    // model, so only the record changes, without an engine reset.
    connect(&WhisperModelManager::instance(), &WhisperModelManager::selectionResolved, this, [this](const QString &id) {
        if (id != m_settings.whisperModelId) applyChanges({.whisperModelId = id});
    });
}

// While saves are held, m_settings comes from the defaults and not from the store, so writing it
// here would replace the stored record.
SettingsProvider::~SettingsProvider()
{
    // A change still waiting for its write is handed to the store now; the store
    // writes the preferences text before its first wait.
    if (m_writtenGeneration < m_requestedGeneration && !m_saving && !m_savesHeldUntilLoaded &&
        m_services.store.saveSettings) {
        _keepUnreadableDocument();
        m_services.store.saveSettings(m_settings);
    }
}

void SettingsProvider::setSaveDelay(int milliseconds)
{
    m_saveTimer->setInterval(milliseconds);
}

void SettingsProvider::notifyListeners()
{
    Q_EMIT changed();
}

QVariantList SettingsProvider::availableModelsList() const
{
    if (!m_availableModelsValid) {
        m_availableModelsCache.clear();
        m_availableModelsCache.reserve(m_availableModels.size());
        for (const LMStudioModel &model : m_availableModels)
            m_availableModelsCache.append(toVariant(model.toJson()));
        m_availableModelsValid = true;
    }
    return m_availableModelsCache;
}

// ---- Saving ----

void SettingsProvider::_assignSaveNotify(AppSettings next)
{
    m_settings = std::move(next);
    _startSave();
    notifyListeners();
}

void SettingsProvider::_startSave()
{
    // With 3 written and 3 requested the record is stored; this step makes it 4 requested, and the
    // record counts as unsaved until a write reaches 4.
    ++m_requestedGeneration;
    if (m_savesHeldUntilLoaded) return;
    // A running save needs no timer, since the loop in _runSaves() sees the raised number. An
    // active timer is not restarted, so steady dragging still gets a write after each 150 ms
    // window instead of being put off until it stops.
    if (!m_saving && !m_saveTimer->isActive()) m_saveTimer->start();
}

QCoro::Task<void> SettingsProvider::_saveAwaited()
{
    // This number marks the write to wait for: only a snapshot taken at or after it contains the
    // caller's change.
    const quint64 target = ++m_requestedGeneration;
    if (m_savesHeldUntilLoaded) co_return;
    QPointer<SettingsProvider> self(this);
    if (!m_saving) {
        m_saveTimer->stop();
        _runSaves();
    }
    // One signal may not be enough. If generation 4 is being written and the target is 6, the
    // first saveFinished brings 4 and the wait goes on until the next write brings 6. When this
    // object goes, the wait is resumed and self, tested first, ends the loop.
    while (self && m_writtenGeneration < target)
        co_await NextSignal(this, &SettingsProvider::saveFinished, WhenSenderGone::Resume);
}

QCoro::Task<void> SettingsProvider::flushPendingSave()
{
    // While saves are held for the first load, _saveAwaited() returns at once, so loadSettings()
    // can call this without waiting for a write that cannot come.
    if (m_writtenGeneration < m_requestedGeneration || m_saving) co_await _saveAwaited();
}

QCoro::Task<void> SettingsProvider::_runSaves()
{
    // One writer at a time: two overlapping writes could finish in the wrong order and leave the
    // older record in the store.
    if (m_saving || m_savesHeldUntilLoaded) co_return;
    m_saving = true;
    QPointer<SettingsProvider> self(this);
    while (m_writtenGeneration < m_requestedGeneration) {
        // Number and copy are taken together, before the wait. If changes 8 and 9 arrive while 7
        // is written, m_writtenGeneration becomes 7 and the loop writes once more, with both
        // changes in that copy.
        const quint64 generation = m_requestedGeneration;
        const AppSettings snapshot = m_settings;
        _keepUnreadableDocument();
        ++m_savesIssued;
        co_await m_services.store.saveSettings(snapshot);
        if (!self) co_return;
        // Set before the signal, because the waiters in _saveAwaited() compare it as soon as they
        // resume.
        m_writtenGeneration = generation;
        Q_EMIT saveFinished();
    }
    // No wait lies between the loop's last comparison and this line, so a change cannot slip in
    // between and be left without a timer or a writer.
    m_saving = false;
}

// A document that could not be read would be overwritten by the first save; its text
// is kept under its own preference first, so personas, presets and servers can be
// recovered by hand.
void SettingsProvider::_keepUnreadableDocument()
{
    if (!m_unreadableDocument) return;
    const QString key = QStringLiteral("app_settings_unreadable_") +
                        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    if (m_services.store.writePreference) m_services.store.writePreference(key, *m_unreadableDocument);
    qWarning().noquote() << "Settings document could not be read; its text is kept in the preference" << key
                         << "before new settings are saved";
    m_unreadableDocument.reset();
}

// ---- Start-up load ----

QCoro::Task<void> SettingsProvider::loadSettings()
{
    QPointer<SettingsProvider> self(this);
    // A reference into this object: s, like the members, may be used only after the self check
    // that follows each wait.
    auto &s = m_services;

    // A change still waiting for its write reaches the store first: reading the
    // document before it would drop the change.
    co_await flushPendingSave();
    if (!self) co_return;

    // 1. Read the document and repair its lists.
    StoredSettings stored = co_await s.store.loadSettings();
    if (!self) co_return;
    // Only remembered here; _keepUnreadableDocument() stores it when a save is about to replace
    // the document.
    if (stored.unreadableDocument) m_unreadableDocument = stored.unreadableDocument;
    m_settings = stored.settings.repairListFields();
    m_recordLoaded = true;
    if (m_savesHeldUntilLoaded) {
        // Changes made to the defaults before this read are gone with them:
        // what is saved from here on starts from the stored record.
        m_savesHeldUntilLoaded = false;
        // Marks the held requests as settled; otherwise the record just read would count as
        // unsaved and be written back by the next flush or the destructor.
        m_writtenGeneration = m_requestedGeneration;
    }

    // 2. Context window and load length agree.
    {
        AppSettings reconciled = s.models.reconcileContextWindowWithLoad(m_settings);
        // The comparison spares a write at starts where nothing had to be corrected. The same
        // pattern guards the steps that reconcile the engine and seed the personas.
        if (!(reconciled == m_settings)) {
            m_settings = std::move(reconciled);
            _startSave();
        }
    }
    // 3.
    m_preferLoadedModelIds.clear();
    // Keeps the first of repeated ids in their stored order: a, b, a gives a, b.
    for (const auto &id : m_settings.modelsPreferLoadedParams)
        if (!m_preferLoadedModelIds.contains(id)) m_preferLoadedModelIds.append(id);
    // 4.
    s.speech.setWhisperModelId(m_settings.whisperModelId);
    // 5.
    {
        AppSettings reconciled = co_await s.models.reconcileOnDeviceEngineSelection(m_settings);
        if (!self) co_return;
        if (!(reconciled == m_settings)) {
            m_settings = std::move(reconciled);
            co_await _saveAwaited();
            if (!self) co_return;
        }
    }
    // 6-9. The download engine and the model store have loaded (so a count of
    // ready models is true from here on); the image assets and the interrupted
    // downloads are only started.
    co_await ModelDownloadService::instance().init();
    if (!self) co_return;
    co_await LocalModelDownloadService::instance().init();
    if (!self) co_return;
    LocalSdAssetDownloadService::instance().init();
    _resumeInterruptedDownloads();
    // 10. Loads the reasoning lists; the answer is not used.
    co_await s.models.loadReasoningSupport(m_settings.selectedModel.value_or(QString()));
    if (!self) co_return;
    // 11.
    _migrateImagePathsToRelative();
    // 12.
    {
        AppSettings seeded = co_await s.personas.ensureBuiltinPersonas(m_settings);
        if (!self) co_return;
        if (!(seeded == m_settings)) {
            m_settings = std::move(seeded);
            co_await _saveAwaited();
            if (!self) co_return;
        }
    }
    // 13-14.
    _syncRemoteAuthToken();
    // Launch is treated like a return to the foreground. Auto-reconnect is enough even when remote
    // mode is off, but address and token must both be set. The call is not awaited, so connecting
    // does not hold up the load.
    if (m_settings.remoteServerUrl && m_settings.remoteAuthToken &&
        (m_settings.isRemoteActive || m_settings.remoteAutoReconnect))
        onAppResumed();
    // 15. USB mode.
    if (m_settings.usbModeEnabled) {
        // Awaited, unlike onAppResumed() above, so step 19 reads isRemoteActive after USB mode has
        // been resumed.
        co_await m_remoteHost->resumeUsbModeAtLaunch();
        if (!self) co_return;
    }
    // 16. Records the first launch date on the very first start.
    co_await s.store.hasUsedAppForDays();
    if (!self) co_return;
    // 17.
    s.personas.updateWidgetPersonas(m_settings.savedSystemPrompts.value_or(QList<SystemPrompt>{}));
    // 18.
    co_await m_cloudProfiles->load(false);
    if (!self) co_return;
    // 19.
    if (!m_settings.isRemoteActive) {
        // A failed repair is only logged: an exception leaving this step would end the load before
        // listeners are notified and the model list is started.
        try {
            co_await m_remoteHost->restoreLocalProviderUrls(m_settings.savedLocalCloudBaseUrl);
        } catch (const std::exception &e) {
            qWarning().noquote() << "Local server URL repair failed: " + QString::fromUtf8(e.what());
        }
        if (!self) co_return;
    }
    // 20.
    co_await m_cloudProfiles->loadProfiles(m_settings);
    if (!self) co_return;
    // 21.
    notifyListeners();
    // 22. Start the model list, or say why there is none.
    const std::optional<ProviderKind> kind = m_settings.providerKind();
    // A kind that needs no server drops an old error, a cloud kind needs a ready provider, and the
    // others need a local address or, with remote mode active, a remote one. An empty serverUrl
    // with an active remote address therefore still starts the model list.
    if (ProviderKinds::needsNoServer(kind)) {
        m_connectionError.reset();
        notifyListeners();
    } else if (ProviderKinds::isCloudProviderKind(kind)) {
        if (isCloudProviderReady()) {
            _startModelsAfterStartup();
        } else {
            m_connectionError = QStringLiteral("No cloud provider configured");
            notifyListeners();
        }
    } else if (!m_settings.serverUrl.isEmpty() ||
               (m_settings.isRemoteActive && m_settings.remoteServerUrl && !m_settings.remoteServerUrl->isEmpty())) {
        _startModelsAfterStartup();
    } else {
        m_connectionError = QStringLiteral("No server URL configured");
        notifyListeners();
    }
}

void SettingsProvider::_migrateImagePathsToRelative()
{
    const auto user = toRelativePath(m_settings.userAvatarPath);
    const auto assistant = toRelativePath(m_settings.assistantAvatarPath);
    const auto background = toRelativePath(m_settings.chatBackgroundPath);
    // On the next start the paths are already relative, so this returns early and saves nothing.
    if (user == m_settings.userAvatarPath && assistant == m_settings.assistantAvatarPath &&
        background == m_settings.chatBackgroundPath)
        return;
    AppSettings next = m_settings;
    next.userAvatarPath = user;
    next.assistantAvatarPath = assistant;
    next.chatBackgroundPath = background;
    m_settings = std::move(next);
    _startSave();
    qInfo().noquote() << "🖼️ Migrated image paths to relative";
}

// ---- Whole-record update ----

QCoro::Task<void> SettingsProvider::updateSettings(AppSettings newSettings, std::optional<QString> fromSlot,
                                                   bool keepOnDeviceEngineChoice)
{
    QPointer<SettingsProvider> self(this);
    // Taken before the record is replaced, since the old kind, model and slot cannot be read from
    // m_settings afterwards.
    const QString previousKind = m_settings.activeProviderKind;
    const std::optional<QString> previousModel = m_settings.selectedModel;
    // A caller that has already changed what _modelSlotKey() answers passes the slot it came from;
    // otherwise the slot in force now is the source.
    const QString sourceSlot = fromSlot.value_or(_modelSlotKey());
    const std::optional<QString> passedModel = newSettings.selectedModel;

    m_settings = std::move(newSettings);
    if (ProviderKinds::isOnDevice(m_settings.providerKind())) {
        AppSettings reconciled =
            co_await m_services.models.reconcileOnDeviceSelection(m_settings, keepOnDeviceEngineChoice);
        if (!self) co_return;
        m_settings = std::move(reconciled);
    }
    _configureLmStudioClient();

    const QString targetSlot = _modelSlotKey();
    if (targetSlot != sourceSlot) {
        // The old model is filed under the slot being left, so that a later return to that slot
        // can find it again.
        _rememberSelectedModel(previousModel, sourceSlot);
        std::optional<QString> fallback;
        // Only a model that differs from the previous one counts as chosen for the new slot.
        // Coming from "m1", a record with "m2" offers "m2" as fallback; one that still holds "m1"
        // merely carried it over, so the provider's own model is offered, or none without a
        // provider.
        if (passedModel && passedModel != previousModel)
            fallback = passedModel;
        else if (const auto provider = resolveCloudProvider())
            fallback = provider->selectedModel;
        _restoreSelectedModel(targetSlot, fallback);
    }

    co_await _saveAwaited();
    if (!self) co_return;
    // An error about a server means nothing for a kind that needs none; with an unchanged kind the
    // error stays.
    if (m_settings.activeProviderKind != previousKind && ProviderKinds::needsNoServer(m_settings.providerKind()))
        m_connectionError.reset();
    notifyListeners();
}

// ---- Lifecycle ----

void SettingsProvider::onAppPaused()
{
    m_remoteHost->onAppPaused();
}

QCoro::Task<void> SettingsProvider::onAppResumed()
{
    co_await m_remoteHost->onAppResumed();
}

QCoro::Task<void> SettingsProvider::recoverSecretsIfNeeded()
{
    if (!m_services.store.secretsDegraded()) co_return;
    QPointer<SettingsProvider> self(this);
    const bool recovered = co_await m_services.store.retryDegradedSecrets();
    if (!self || !recovered) co_return;
    co_await reloadAfterSecretsAnswered();
}

QCoro::Task<void> SettingsProvider::reloadAfterSecretsAnswered()
{
    // The store's "answers again" and a retry that read the keys both lead
    // here: one reload serves both.
    if (m_reloadingAfterSecrets) co_return;
    // A second call returns at once and does not wait for the reload already running.
    m_reloadingAfterSecrets = true;
    QPointer<SettingsProvider> self(this);
    qInfo().noquote() << "🔐 Keys readable again — reloading settings";
    // Exceptions stop here so that the flag below is lowered again; left set, it would block later
    // reloads.
    try {
        co_await m_cloudProfiles->load(true);
        if (self) co_await loadSettings();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Settings not read again after the keys came back: " + QString::fromUtf8(e.what());
    }
    if (self) m_reloadingAfterSecrets = false;
}

QCoro::Task<void> SettingsProvider::_resumeInterruptedDownloads()
{
    // LM Studio's job is followed again at once; the speech-model downloads
    // (their managers', reached through the hook) run beside it.
    m_lmStudioDownloads->resumeIfNeeded();
    // The hook may be unset. No member is touched after this wait, so no QPointer is needed.
    if (m_services.models.resumeInterruptedDownloads) co_await m_services.models.resumeInterruptedDownloads();
}
