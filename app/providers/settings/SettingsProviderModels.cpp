// The model list of the active back-end, the network check before it, keeping the
// selected model consistent with it (remembered per server), and the LM Studio
// server's connection test and address.
#include "SettingsProvider.h"

#include "models/CloudApiType.h"
#include "models/ConnectionTestResult.h"
#include "models/ProviderKind.h"
#include "remote/RemoteHostBackends.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ServerModelMemory.h"
#include "utils/ConnectHostError.h"
#include "utils/ErrorText.h"
#include "utils/NetworkPreflightError.h"
#include "utils/NextSignal.h"
#include "utils/ServerReachability.h"
#include "utils/UnslothLoad.h"

#include <QPointer>
#include <QtDebug>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;

namespace
{

RemoteHostSettings remoteHostSettingsOf(const AppSettings &settings)
{
    return RemoteHostSettings::of(settings);
}

// A row of the list of a local OpenAI-style server listed for another back-end.
LMStudioModel localServerModel(const QString &id, CloudApiType type)
{
    LMStudioModel m;
    m.id = id;
    m.object = u"model"_s;
    m.type = u"llm"_s;
    m.publisher = CloudApiTypes::displayName(type);
    m.state = u"loaded"_s;
    // Zero stands for an unknown limit here. updateSelectedModel shrinks the context window only
    // for a limit above 0, so a row like this one could never cut it to nothing.
    m.maxContextLength = 0;
    return m;
}

} // namespace

// ---- Client set-up ----

void SettingsProvider::_configureLmStudioClient()
{
    // Both list fetches that go through the shared client call this first, so a changed server
    // address, token or remote switch reaches the client before its next request.
    m_lmStudioService->configureForRemoteHost(remoteHostSettingsOf(m_settings));
    // The API token belongs to the configured server; it never goes to another
    // address, nor to the relay while remote access borrows the server URL.
    if (m_settings.isRemoteActive)
        m_lmStudioService->apiTokenBaseUrl.reset();
    else
        m_lmStudioService->apiTokenBaseUrl = m_settings.serverUrl;
}

void SettingsProvider::_syncRemoteAuthToken()
{
    // The owner's own client takes the token, relay URL, back-end kind and extra headers.
    _configureLmStudioClient();
    // The hook is optional. With remote access off it gets nullopt for both values, so the other
    // side is told to drop a token and relay URL it was given earlier.
    if (!m_services.remote.syncRemoteAuthToken) return;
    if (m_settings.isRemoteActive)
        m_services.remote.syncRemoteAuthToken(m_settings.remoteAuthToken, m_settings.remoteServerUrl);
    else
        m_services.remote.syncRemoteAuthToken(std::nullopt, std::nullopt);
}

void SettingsProvider::_startModelsAfterStartup()
{
    // A supplied hook replaces the built-in load entirely. Otherwise the returned task is dropped
    // and runs on by itself, which works because _loadModelsAfterStartup catches the exceptions of
    // the load.
    if (m_services.models.loadModelsAfterStartup)
        m_services.models.loadModelsAfterStartup();
    else
        _loadModelsAfterStartup();
}

// ---- Fetching ----

QCoro::Task<void> SettingsProvider::loadAvailableModels(bool silent)
{
    QPointer<SettingsProvider> self(this);
    // Each call takes the next number, and only the holder of the highest one may write state.
    // Example: call A gets 1 and call B gets 2 while A still waits for the server; A then sees 1
    // != 2, changes nothing and waits below until generation 2 has settled.
    const quint64 generation = ++m_modelListGeneration;
    co_await _fetchAvailableModels(silent, generation);
    if (!self) co_return;
    if (generation == m_modelListGeneration) {
        // The number is stored before the signal goes out, because a waiter woken by it compares
        // the two counters again and would go back to waiting on the old value. That comparison is
        // a loop since yet another fetch may have started in the meantime.
        m_modelListSettledGeneration = generation;
        Q_EMIT _modelListSettled();
        co_return;
    }
    // Overtaken by a newer fetch: callers that awaited this one for a fresh list
    // (a load reads it right after) get the newest list, not an old one.
    while (self && m_modelListSettledGeneration < m_modelListGeneration)
        co_await NextSignal(this, &SettingsProvider::_modelListSettled, WhenSenderGone::Resume);
}

QCoro::Task<void> SettingsProvider::_fetchAvailableModels(bool silent, quint64 generation)
{
    QPointer<SettingsProvider> self(this);
    // A fetch that is no longer the newest (the user moved on to another server or
    // started another refresh) leaves every piece of state to the newer one.
    const auto superseded = [&] { return !self || generation != m_modelListGeneration; };
    // Copied, because the active back-end can change while this coroutine is suspended; the
    // preflight and the branch below must agree on one kind.
    const QString kind = m_settings.activeProviderKind;

    // A back-end without a server ends with an empty list and no error. The selected model stays
    // as it is, since the reconciling step at the end isn't reached.
    if (ProviderKinds::needsNoServer(ProviderKinds::fromName(kind))) {
        m_availableModels.clear();
        m_connectionError.reset();
        m_isLoadingModels = false;
        notifyListeners();
        co_return;
    }
    // A silent refresh hides the loading state only when there are already rows to show. With an
    // empty list it still counts as loading, so the user doesn't see a blank list without a
    // reason.
    if (!(silent && !m_availableModels.isEmpty())) m_isLoadingModels = true;
    m_connectionError.reset();
    notifyListeners();

    // Ends a failed fetch: the list is emptied, but the selected model is kept. It doesn't test
    // for a newer fetch itself, so callers must check superseded() after their last await before
    // they use it.
    const auto failWith = [this](QString why) {
        m_connectionError = std::move(why);
        m_availableModels.clear();
        m_isLoadingModels = false;
        notifyListeners();
    };
    // No value means go on with the fetch; a text is the message to show instead of trying it.
    const std::optional<QString> stop = co_await _modelListPreflight(kind);
    if (superseded()) co_return;
    if (stop) {
        failWith(*stop);
        co_return;
    }

    try {
        if (ProviderKinds::isCloudProviderKindName(kind)) {
            const std::optional<CloudApiProvider> provider = resolveCloudProvider();
            // Without a provider the code runs on to the common end, which clears the loading
            // flag. The empty list makes the reconciling step return at once, so the selection
            // survives.
            if (!provider) {
                m_connectionError = u"No "_s + kind + u" provider configured"_s;
                m_availableModels.clear();
            } else {
                const std::optional<QString> activeId = m_cloudProfiles->activeId();
                // An unset active id also differs from provider->id, so the first use of a
                // provider activates it as well.
                if (activeId != provider->id) {
                    co_await m_cloudProfiles->setActive(provider->id);
                    if (superseded()) co_return;
                }
                const QList<CloudModelInfo> infos = co_await m_cloudProfiles->fetchModelsDetailed(*provider);
                if (superseded()) co_return;
                std::optional<nlohmann::ordered_json> unslothStatus;
                // The load status is an extra: if this request throws, the model list is still
                // built, with a null status. The separate client keeps the provider's headers and
                // token address out of m_lmStudioService.
                if (provider->type == CloudApiType::unsloth) {
                    try {
                        LMStudioService client;
                        const QString base = provider->effectiveBaseUrl();
                        client.apiTokenBaseUrl = base;
                        if (provider->customHeadersEnabled && provider->customHeaders)
                            client.extraHeaders = provider->customHeaders;
                        unslothStatus = co_await client.fetchUnslothInferenceStatus(provider->apiKey.trimmed(), base);
                    } catch (const std::exception &error) {
                        qWarning().noquote() << "Unsloth status during model list: " + QString::fromUtf8(error.what());
                    }
                    if (superseded()) co_return;
                }
                QList<LMStudioModel> models;
                models.reserve(infos.size());
                for (const CloudModelInfo &info : infos)
                    models.append(modelFromCloudInfo(info, provider->type, unslothStatus ? &*unslothStatus : nullptr));
                m_availableModels = models;
                m_connectionError.reset();
            }
        } else {
            _configureLmStudioClient();
            const LMStudioModelList list = co_await m_lmStudioService->fetchAvailableModels(
                m_settings.apiToken.value_or(QString()), m_settings.serverUrl);
            if (superseded()) co_return;
            // The client can report a failure in the result as well as by throwing. Both ways end
            // in failWith with the same kind of message.
            if (list.failure) {
                failWith(_friendlyConnectionError(ErrorText::ofException(*list.failure)));
                co_return;
            }
            const QList<LMStudioModel> &models = list.models;
            m_availableModels = models;
            if (m_services.models.ingestReasoningCatalog) m_services.models.ingestReasoningCatalog(models);
            m_connectionError.reset();
        }
    } catch (const std::exception &error) {
        // An outdated fetch may fail late, after a newer one has filled the list. Without this
        // check its error would wipe those rows.
        if (superseded()) co_return;
        failWith(_friendlyConnectionError(ErrorText::ofException(error)));
        co_return;
    }

    m_isLoadingModels = false;
    // Settings are saved only when the selection or the remembered model changed. Listeners hear
    // of it after the save, and the provider may be gone by then, hence the second check.
    if (_reconcileSelectedModelWithCatalog()) {
        co_await _saveAwaited();
        if (!self) co_return;
    }
    notifyListeners();
}

LMStudioModel SettingsProvider::modelFromCloudInfo(const CloudModelInfo &info, CloudApiType type,
                                                   const nlohmann::ordered_json *unslothStatus)
{
    LMStudioModel m;
    m.id = info.id;
    m.object = u"model"_s;
    // The embedding test comes before the vision flag, so a model whose id looks like an embedding
    // model stays out of the chat list even if it reports vision support.
    if (LMStudioModel::looksLikeEmbeddingModel(info.id))
        m.type = u"embedding"_s;
    else
        m.type = info.supportsVision ? u"vlm"_s : u"llm"_s;
    m.publisher = CloudApiTypes::displayName(type);
    m.arch = QString();
    m.compatibilityType = u"gguf"_s;
    // Stays empty for every type but Unsloth, which also leaves v1DisplayName unset further down.
    const QString quant = type == CloudApiType::unsloth ? UnslothLoad::quantFromModelId(info.id) : QString();
    m.quantization = quant;
    m.state = u"loaded"_s;
    if (type == CloudApiType::unsloth) {
        // Without a readable status every Unsloth model counts as not loaded.
        const bool loaded = unslothStatus && UnslothLoad::catalogModelIsLoaded(*unslothStatus, info.id);
        m.state = loaded ? u"loaded"_s : u"not-loaded"_s;
        // loaded can be true only with a non-null status, so the dereference below relies on this
        // condition.
        if (loaded)
            if (const auto length = UnslothLoad::loadedContextLength(*unslothStatus))
                m.loadedContextLength = int(*length);
    }
    // A fixed limit for every cloud row, separate from loadedContextLength. It has an effect in
    // updateSelectedModel: with a context window of 200000, picking such a model brings it down to
    // 128000.
    m.maxContextLength = 128000;
    QStringList capabilities;
    if (info.supportsTools) capabilities.append(u"tool_use"_s);
    if (info.supportsThinking) capabilities.append(u"thinking"_s);
    m.capabilities = capabilities;
    if (!quant.isEmpty()) m.v1DisplayName = UnslothLoad::modelPath(info.id);
    m.visionCapability = info.supportsVision;
    m.toolUseCapability = info.supportsTools;
    return m;
}

QCoro::Task<std::optional<QString>> SettingsProvider::_modelListPreflight(QString providerKind)
{
    // The check may only add a clearer message, never block by its own failure: an exception is
    // logged and answered with no value, so the fetch goes ahead.
    try {
        if (m_settings.usbModeEnabled) co_return std::nullopt;
        const std::optional<ProviderKind> known = ProviderKinds::fromName(providerKind);
        const bool cloudKind = ProviderKinds::isCloudProviderKind(known);
        const std::optional<CloudApiProvider> provider =
            cloudKind ? resolveCloudProvider() : std::optional<CloudApiProvider>();
        std::optional<QString> address;
        if (cloudKind) {
            if (provider) address = provider->effectiveBaseUrl();
        } else {
            address = m_settings.serverUrl;
        }
        // A cloud kind without a provider also leaves here, and the fetch then reports the missing
        // provider.
        if (!address || address->trimmed().isEmpty()) co_return std::nullopt;
        // With remote access on, the address counts as public whatever it says, so even a loopback
        // address isn't exempt. Such a host is then probed only when the device is offline.
        const HostScope scope = m_settings.isRemoteActive ? HostScope::public_ : classifyHost(*address);
        if (scope == HostScope::loopback) co_return std::nullopt;
        const NetworkSnapshot snapshot =
            m_services.models.refreshNetworkStatus ? m_services.models.refreshNetworkStatus() : NetworkSnapshot{};
        // An offline device is always checked; an online one checks servers on the
        // local network or a VPN, where a missing route is common and the fetch
        // would otherwise wait for its connect time-out. Public hosts go straight on.
        if (!snapshot.isOffline() && scope == HostScope::public_) co_return std::nullopt;

        QString name;
        if (known == ProviderKind::cloud)
            name = provider ? CloudApiTypes::displayName(provider->type) : u"the server"_s;
        else
            name = RemoteHostBackends::displayName(providerKind);
        const QString host = hostOf(*address).value_or(*address);

        // Without a scheme, "host:1234" would be parsed with "host" as the scheme and no host
        // name, and the check below would skip the probe. The prefix turns it into host "host" and
        // port 1234.
        QString uriText = address->trimmed();
        if (!uriText.contains(u"://"_s)) uriText = u"http://"_s + uriText;
        const QUrl uri(uriText);
        if (!uri.isValid() || uri.host().isEmpty()) co_return std::nullopt;
        QPointer<SettingsProvider> self(this);
        const ProbeResult result = co_await m_services.models.probeServer(uri);
        // A successful probe outweighs the snapshot: even if the device is reported offline, the
        // fetch goes ahead.
        if (!self || result == ProbeResult::ok) co_return std::nullopt;
        // The order runs from the broadest cause to the narrowest: no network at all, then a local
        // server without a local network, then a server that refuses or doesn't answer.
        if (snapshot.isOffline()) co_return NetworkPreflightError::offlineMessage();
        if (scope == HostScope::localNetwork && !snapshot.hasLocalNetwork())
            co_return NetworkPreflightError::needsWifiMessage(name, host);
        // Worded like a socket error so that _friendlyConnectionError can match it to advice; if
        // it has none, this text is shown itself. A refusal on port 1234 gives "SocketException:
        // Connection refused (Network check: host:1234)". Every result other than ok and refused
        // counts as a host that is down.
        const QString failure = (result == ProbeResult::refused ? u"SocketException: Connection refused ("_s
                                                                : u"SocketException: Host is down ("_s) +
                                u"Network check: "_s + uri.host() + u":"_s + QString::number(portFor(uri)) + u")"_s;
        co_return _friendlyConnectionError(failure);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Model list preflight skipped: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> SettingsProvider::_loadModelsAfterStartup()
{
    // Nobody awaits this task when _startModelsAfterStartup starts it, so an exception that left
    // it would go unnoticed. It is logged here instead, and listeners are notified in either case.
    QPointer<SettingsProvider> self(this);
    try {
        co_await loadAvailableModels();
    } catch (const std::exception &error) {
        qWarning().noquote() << "Model list after start-up failed: " + QString::fromUtf8(error.what());
    }
    if (self) notifyListeners();
}

QCoro::Task<QList<LMStudioModel>> SettingsProvider::fetchModelsForBackend(QString kind)
{
    // The whole listing works from this copy, so settings changed during an await can't mix two
    // servers. The result is only returned: m_availableModels and the selection stay untouched.
    const AppSettings current = m_settings;
    const std::optional<CloudApiType> type = CloudApiTypes::forProviderKind(kind);
    if (!type) {
        // A client of its own is set up for the requested kind, while the shared one stays set up
        // for the active back-end.
        LMStudioService client;
        client.configureForRemoteHost(remoteHostSettingsOf(current), kind);
        if (!current.isRemoteActive) client.apiTokenBaseUrl = current.serverUrl;
        const QList<LMStudioModel> all =
            co_await client.getAvailableModels(current.apiToken.value_or(QString()), current.serverUrl);
        QList<LMStudioModel> chat;
        for (const LMStudioModel &m : all)
            if (!m.isEmbedding()) chat.append(m);
        co_return chat;
    }

    std::optional<CloudApiProvider> provider;
    const QList<CloudApiProvider> providers = m_cloudProfiles->providers();
    // If several providers have this type, the first in the stored order is used.
    for (const CloudApiProvider &p : providers)
        if (p.type == *type) {
            provider = p;
            break;
        }
    // When the host doesn't offer this kind, a provider found above is still asked directly at its
    // own address, with its own key.
    if (current.isRemoteActive) {
        // What the host's last health check said it serves now.
        if (remoteHost().visibleRemoteBackends().contains(kind)) {
            const QString address = current.remoteServerUrl.value_or(current.serverUrl);
            if (!provider) {
                // Stands in for a provider the user hasn't set up, just for this request; it isn't
                // saved.
                CloudApiProvider temporary;
                temporary.id = kind;
                temporary.name = CloudApiTypes::displayName(*type);
                temporary.type = *type;
                temporary.apiKey = QString();
                temporary.baseUrl = address;
                temporary.isEnabled = true;
                temporary.customHeadersEnabled = false;
                provider = temporary;
            }
            // The host gets the relay's own token (the client adds it for
            // addresses under the relay); the provider's key and headers are for
            // its own address only.
            CloudApiProvider viaHost = provider->copyWith({.baseUrl = address, .isEnabled = true});
            viaHost.apiKey = QString();
            viaHost.customHeaders.reset();
            viaHost.customHeadersEnabled = false;
            provider = viaHost;
        }
    }
    // Neither a stored provider nor a host that offers this kind: an empty list, not an error.
    if (!provider) co_return QList<LMStudioModel>{};
    const QStringList ids = co_await m_cloudProfiles->fetchModels(*provider);
    QList<LMStudioModel> models;
    // Only ids come back from this call, so embedding models have to be told apart by name.
    for (const QString &id : ids)
        if (!LMStudioModel::looksLikeEmbeddingModel(id)) models.append(localServerModel(id, *type));
    co_return models;
}

QCoro::Task<void> SettingsProvider::refreshModels()
{
    // Lighter than loadAvailableModels: it leaves the loading flag and the selected model alone,
    // and a failure keeps the rows already listed.
    if (m_settings.serverUrl.isEmpty()) co_return;
    QPointer<SettingsProvider> self(this);
    try {
        _configureLmStudioClient();
        const LMStudioModelList list = co_await m_lmStudioService->fetchAvailableModels(
            m_settings.apiToken.value_or(QString()), m_settings.serverUrl);
        if (!self) co_return;
        if (list.failure) {
            m_connectionError = _friendlyConnectionError(ErrorText::ofException(*list.failure));
            co_return;
        }
        m_availableModels = list.models;
        if (m_services.models.ingestReasoningCatalog) m_services.models.ingestReasoningCatalog(list.models);
        m_connectionError.reset();
        notifyListeners();
    } catch (const std::exception &error) {
        if (self) m_connectionError = _friendlyConnectionError(ErrorText::ofException(error));
    }
}

QList<LMStudioModel> SettingsProvider::chatAvailableModels() const
{
    // This filter and the next split the list by isEmbedding(), so a model appears in exactly one
    // of them, in the order it was fetched.
    QList<LMStudioModel> out;
    for (const LMStudioModel &m : m_availableModels)
        if (!m.isEmbedding()) out.append(m);
    return out;
}

QList<LMStudioModel> SettingsProvider::embeddingAvailableModels() const
{
    QList<LMStudioModel> out;
    for (const LMStudioModel &m : m_availableModels)
        if (m.isEmbedding()) out.append(m);
    return out;
}

QString SettingsProvider::_friendlyConnectionError(const QString &error) const
{
    // Falls back to the original text when there is no advice for it, so an unknown error isn't
    // swallowed.
    const auto advice =
        ConnectHostError::userMessageFor(nlohmann::ordered_json(error.toStdString()), m_settings.isRemoteActive,
                                         m_settings.serverUrl, m_settings.usbModeEnabled);
    return advice.value_or(error);
}

// ---- Selection ----

bool SettingsProvider::_reconcileSelectedModelWithCatalog()
{
    // An empty list says nothing about whether the model still exists, as after a failed fetch, so
    // neither the selection nor the memory is cleared.
    if (m_availableModels.isEmpty()) return false;
    const QString key = _modelSlotKey();
    const QString *stored = m_settings.selectedModelByServer.find(key);
    // Copied out right away: the pointer leads into m_settings, which is reassigned below, and the
    // old value is still needed after that.
    const std::optional<QString> remembered = stored ? std::optional<QString>(*stored) : std::nullopt;
    QStringList ids;
    for (const LMStudioModel &m : m_availableModels)
        ids.append(m.id);
    const std::optional<QString> picked = ServerModelMemory::pick(ids, m_settings.selectedModel, remembered);
    bool changed = false;
    if (picked != m_settings.selectedModel) {
        // An empty optional alone would read as "leave unchanged" to copyWith, so clearing needs
        // the extra flag.
        m_settings = m_settings.copyWith({.selectedModel = picked, .clearSelectedModel = !picked});
        changed = true;
    }
    // Started without waiting; it handles its own exceptions, and its outcome doesn't affect the
    // return value.
    _syncActiveCloudModel(picked);
    // The memory can differ even when the selection doesn't. If "a" is selected and picked but
    // nothing is remembered for this server, only this branch runs, and the result is true so that
    // the caller saves.
    if ((!picked && remembered) || (picked && remembered != picked)) {
        _rememberSelectedModel(picked, key);
        changed = true;
    }
    return changed;
}

QCoro::Task<void> SettingsProvider::_syncActiveCloudModel(std::optional<QString> modelId)
{
    if (!modelId || modelId->isEmpty() || !ProviderKinds::isCloudProviderKindName(m_settings.activeProviderKind))
        co_return;
    const std::optional<CloudApiProvider> provider = resolveCloudProvider();
    // Stops the save when the provider already holds this model. Otherwise each refresh of the
    // list would save the provider again.
    if (!provider || provider->selectedModel == modelId) co_return;
    try {
        const CloudApiProvider changed = provider->copyWith({.selectedModel = modelId});
        // Nothing after this await touches the provider object, so no guard against its deletion
        // is needed here.
        co_await m_cloudProfiles->save(changed);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Syncing provider model failed: " + QString::fromUtf8(error.what());
    }
}

void SettingsProvider::updateSelectedModel(const std::optional<QString> &modelId)
{
    m_settings = m_settings.copyWith({.selectedModel = modelId, .clearSelectedModel = !modelId});
    // Stored under the key of the current server, so another server keeps its own choice.
    _rememberSelectedModel(modelId, _modelSlotKey());
    _syncActiveCloudModel(modelId);
    // The window is only ever lowered. A window of 32768 with a model limit of 8192 sets both
    // lengths to 8192; with a limit of 131072 it stays at 32768. A model missing from the list
    // changes nothing.
    if (!m_availableModels.isEmpty() && modelId) {
        for (const LMStudioModel &m : m_availableModels) {
            if (m.id != *modelId) continue;
            if (m.maxContextLength > 0 && m.maxContextLength < m_settings.contextWindow)
                m_settings =
                    m_settings.copyWith({.contextWindow = m.maxContextLength, .loadContextLength = m.maxContextLength});
            break;
        }
    }
    // Comes last so that one save covers the selection, the remembered model and the lowered
    // window.
    _startSave();
    notifyListeners();
}

void SettingsProvider::updateSelectedEmbeddingModel(const std::optional<QString> &modelId)
{
    _assignSaveNotify(
        m_settings.copyWith({.selectedEmbeddingModel = modelId, .clearSelectedEmbeddingModel = !modelId}));
}

void SettingsProvider::updateAutoUnloadTtlMinutes(const std::optional<qint64> &minutes)
{
    // No value clears the setting, which the flag has to say explicitly, as with the selected
    // model.
    _assignSaveNotify(m_settings.copyWith({.autoUnloadTtlMinutes = minutes, .clearAutoUnloadTtlMinutes = !minutes}));
}

void SettingsProvider::togglePinnedModel(const QString &modelId)
{
    // Works on a copy. Unpinning removes every occurrence of the id, and a new pin goes to the
    // end, so the order shows when models were pinned.
    QStringList pinned = m_settings.pinnedModels;
    if (pinned.contains(modelId))
        pinned.removeAll(modelId);
    else
        pinned.append(modelId);
    _assignSaveNotify(m_settings.copyWith({.pinnedModels = pinned}));
}

QCoro::Task<bool> SettingsProvider::testConnection()
{
    QPointer<SettingsProvider> self(this);
    // The old error is cleared and announced before the request, so it isn't shown while the test
    // runs.
    m_connectionError.reset();
    notifyListeners();
    try {
        const ConnectionTestResult result =
            co_await m_lmStudioService->testConnection(m_settings.serverUrl, m_settings.apiToken.value_or(QString()));
        if (!self) co_return false;
        if (result.success) {
            notifyListeners();
            co_return true;
        }
        // The advice for a host that shares its models, else the client's own words.
        const std::optional<QString> advice = ConnectHostError::userMessageFor(
            nlohmann::ordered_json(result.error.value_or(QString()).toStdString()), m_settings.isRemoteActive,
            m_settings.serverUrl, m_settings.usbModeEnabled);
        // The message is chosen in three steps: advice, then the client's own text, then a fixed
        // sentence. A reported failure thus can't leave an empty message behind.
        m_connectionError = advice ? advice : result.error;
        if (!m_connectionError || m_connectionError->isEmpty())
            m_connectionError = QStringLiteral("Unable to connect to LM Studio server");
    } catch (const std::exception &error) {
        if (!self) co_return false;
        m_connectionError = _friendlyConnectionError(ErrorText::ofException(error));
    }
    notifyListeners();
    co_return false;
}

void SettingsProvider::updateServerUrl(const QString &url)
{
    // Stored as typed, without trimming or checking here; the preflight trims its own copy.
    // Fetches read the address when they make their request, so it counts from the next one.
    _assignSaveNotify(m_settings.copyWith({.serverUrl = url}));
}
