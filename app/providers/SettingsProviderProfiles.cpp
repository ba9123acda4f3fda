// Switching the back-end to a saved server profile, saving a new one, and the
// two choices the welcome wizard makes when it finishes.
#include "providers/SettingsProvider.h"

#include "models/CloudApiType.h"
#include "models/ConnectionTestResult.h"
#include "models/HttpHeaders.h"
#include "models/ProviderKind.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ServerModelMemory.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/profiles/ServerProfileService.h"
#include "utils/ConnectHostError.h"
#include "utils/ErrorText.h"
#include "utils/ServerUrl.h"

#include <QDateTime>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace
{

// Uses the service supplied through the hook if there is one, else the shared instance. The
// functions here go through it, so they work on the same profile list.
ServerProfileService &profilesOf(const SettingsProvider::Services &services)
{
    return services.cloud.serverProfiles ? services.cloud.serverProfiles() : ServerProfileService::instance();
}

const QString kOnDeviceProfileId = QStringLiteral("on_device");
// A named empty id, handed to setActiveCloudProvider when a back-end that is not a cloud provider
// takes over.
const std::optional<QString> kNoCloudProvider;

} // namespace

ServerProfileService &SettingsProvider::serverProfiles() const
{
    return profilesOf(m_services);
}

// Marks the profile active, shuts down the modes that belong to other profiles, applies the
// settings for its kind and then reloads the models. After an await, self is tested before members
// are used again, since the provider may be gone. An unknown id returns false before anything has
// changed.
QCoro::Task<bool> SettingsProvider::activateServerProfile(QString id)
{
    QPointer<SettingsProvider> self(this);
    ServerProfileService &profiles = profilesOf(m_services);
    const std::optional<ServerProfile> found = profiles.byId(id);
    if (!found) co_return false;
    const std::optional<ServerProfile> marked = co_await profiles.markActive(id);
    if (!self || !marked) co_return false;
    // A copy of its own, so the steps below keep working on the same values across their awaits.
    const ServerProfile profile = *marked;

    // USB mode and remote access belong to their own profiles: a switch away
    // leaves them whole (the bridge stops, the relay's health check and token
    // go, the local addresses come back). The on-device profile keeps remote
    // access, which then serves pictures and voices only.
    if (profile.kind != ServerProfileKind::usb && m_settings.usbModeEnabled) {
        co_await m_remoteHost->deactivateUsbMode();
        if (!self) co_return false;
    }
    if (profile.kind != ServerProfileKind::onDevice && m_settings.isRemoteActive) {
        co_await m_remoteHost->deactivateRemoteAccess();
        if (!self) co_return false;
    }

    switch (profile.kind) {
    case ServerProfileKind::onDevice: {
        // Read before the first await of this branch. An MLX selection is kept, and whatever else
        // was active becomes GGUF: coming from "lmStudio", the kind turns into "onDeviceGguf".
        const bool wasMlx = ProviderKinds::fromName(m_settings.activeProviderKind) == ProviderKind::onDeviceMlx;
        co_await m_services.cloud.setActiveCloudProvider(std::nullopt);
        if (!self) co_return false;
        const AppSettings onDevice = m_settings.copyWith(
            {.activeProviderKind = wasMlx ? QStringLiteral("onDeviceMlx") : QStringLiteral("onDeviceGguf")});
        co_await updateSettings(onDevice);
        if (!self) co_return false;
        // Has to follow updateSettings, because it works on m_settings and needs the on-device
        // kind to be in there.
        co_await _reconcileOnDeviceEngineSelection();
        break;
    }
    case ServerProfileKind::usb: {
        co_await m_services.cloud.setActiveCloudProvider(kNoCloudProvider);
        if (!self) co_return false;
        co_await profiles.ensureUsbProfile();
        if (!self) co_return false;
        // Starts the bridge and moves the address to its proxy; a bridge that
        // cannot start leaves the settings as they were and says why.
        co_await m_remoteHost->activateUsbMode();
        if (!self) co_return false;
        // Copied from m_settings only after activateUsbMode, so the proxy address set there is
        // kept. A copy taken earlier would put the old address back.
        const AppSettings viaUsb = m_settings.copyWith({.activeProviderKind = QStringLiteral("lmStudio")});
        co_await updateSettings(viaUsb);
        break;
    }
    case ServerProfileKind::lmStudio: {
        co_await m_services.cloud.setActiveCloudProvider(kNoCloudProvider);
        if (!self) co_return false;
        // Collects what the profile sets. Fields left out keep their current value in copyWith,
        // which is why a missing value needs its clear flag.
        AppSettings::Changes changes{.activeProviderKind = QStringLiteral("lmStudio")};
        const QString address = profile.baseUrl.value_or(QString()).trimmed();
        // A profile without an address leaves the current server address in place.
        if (!address.isEmpty()) changes.serverUrl = ServerUrl::normalizeLmStudioBaseUrl(address);
        const QString key = profile.apiKey.value_or(QString());
        // Without the clear flag, the token of the previous server would stay and be sent to this
        // one.
        if (key.isEmpty())
            changes.clearApiToken = true;
        else
            changes.apiToken = key;
        if (profile.customHeaders)
            changes.customRequestHeaders = profile.customHeaders;
        else
            changes.clearCustomRequestHeaders = true;
        changes.customHeadersEnabled = profile.customHeadersEnabled;
        // Cleared whatever the profile holds, so these credentials do not follow the user from the
        // previous server.
        changes.clearCfAccessClientId = true;
        changes.clearCfAccessClientSecret = true;
        AppSettings next = m_settings.copyWith(changes);
        co_await updateSettings(std::move(next));
        break;
    }
    case ServerProfileKind::cloud: {
        if (!profile.cloudType) co_return false;
        // Taken before the provider changes, since the model now selected must be filed under the
        // slot it was chosen in.
        const QString oldSlot = _modelSlotKey();
        std::optional<CloudApiProvider> existing;
        for (const CloudApiProvider &p : m_services.cloud.cloudProviders())
            if (p.id == profile.id) {
                existing = p;
                break;
            }
        CloudApiProvider provider;
        provider.id = profile.id;
        provider.name = profile.name;
        provider.type = *profile.cloudType;
        // The profile's key wins, even an empty one; the saved provider's key is used only when
        // the profile has none set. The base address below follows the same rule.
        provider.apiKey = profile.apiKey.value_or(existing ? existing->apiKey : QString());
        provider.baseUrl = profile.baseUrl ? profile.baseUrl : (existing ? existing->baseUrl : std::nullopt);
        // The profile carries no model, so the one saved with the provider is brought along;
        // otherwise saving would lose it.
        provider.selectedModel = existing ? existing->selectedModel : std::nullopt;
        provider.isEnabled = true;
        if (profile.customHeaders)
            provider.customHeaders = HttpHeaders::fromTextMap(*profile.customHeaders);
        else if (existing)
            provider.customHeaders = existing->customHeaders;
        provider.customHeadersEnabled = profile.customHeadersEnabled;
        co_await m_services.cloud.saveCloudProvider(provider);
        if (!self) co_return false;
        // Files the outgoing model under the old slot while m_settings still holds it. Returning
        // to that server can then bring it back.
        _rememberSelectedModel(m_settings.selectedModel, oldSlot);
        const std::optional<QString> activeId = profile.id;
        co_await m_services.cloud.setActiveCloudProvider(activeId);
        if (!self) co_return false;
        const QString kind = ProviderKinds::name(CloudApiTypes::providerKind(*profile.cloudType));
        const AppSettings target = m_settings.copyWith({.activeProviderKind = kind});
        // The key is built from target, which already has the new kind, so the lookup finds the
        // model last used with this provider and not the one being left.
        const QString *remembered = target.selectedModelByServer.find(ServerModelMemory::keyFor(target, profile.id));
        // The remembered model comes before the provider's saved one. If neither exists, the
        // selection is cleared, so a model name from the previous server is not carried over.
        std::optional<QString> model = remembered ? std::optional<QString>(*remembered) : provider.selectedModel;
        AppSettings next = target.copyWith({.selectedModel = model, .clearSelectedModel = !model});
        const std::optional<QString> fromSlot = oldSlot;
        co_await updateSettings(std::move(next), fromSlot);
        break;
    }
    }
    if (!self) co_return false;
    if (profile.kind == ServerProfileKind::usb && !m_remoteHost->isUsbPeerConnected()) {
        // No computer on the cable yet: nothing to list; the cable's watch
        // loads the models once one attaches.
        m_connectionError.reset();
        notifyListeners();
        co_return true;
    }
    try {
        co_await loadAvailableModels();
    } catch (...) {
        // The model list keeps its own error text; the switch stands.
    }
    // Still true: the switch was already complete, and only the final notification is left out.
    if (!self) co_return true;
    notifyListeners();
    co_return true;
}

// Lets the model services correct the engine choice and saves only if something changed. It does
// not notify; activateServerProfile does that at its end. The hook is called untested, so it must
// be set.
QCoro::Task<void> SettingsProvider::_reconcileOnDeviceEngineSelection()
{
    QPointer<SettingsProvider> self(this);
    AppSettings reconciled = co_await m_services.models.reconcileOnDeviceEngineSelection(m_settings);
    if (!self || reconciled == m_settings) co_return;
    m_settings = std::move(reconciled);
    co_await _saveAwaited();
}

// Saves the profile, as a cloud provider too if it is one, and activates it. An entry that matches
// an existing profile updates that one under its old id instead of adding a second.
QCoro::Task<bool> SettingsProvider::saveAndActivateServerProfile(ServerProfile profile)
{
    QPointer<SettingsProvider> self(this);
    ServerProfileService &profiles = profilesOf(m_services);
    if (const std::optional<ServerProfile> duplicate = profiles.findDuplicateOf(profile)) {
        profile.id = duplicate->id;
        // Fills only what was left out. A profile entered again without a key keeps the stored
        // key, while a key that is set but empty replaces it.
        if (profile.name.trimmed().isEmpty()) profile.name = duplicate->name;
        if (!profile.baseUrl) profile.baseUrl = duplicate->baseUrl;
        if (!profile.apiKey) profile.apiKey = duplicate->apiKey;
        if (!profile.customHeaders) profile.customHeaders = duplicate->customHeaders;
        profile.lastUsedAt = QDateTime::currentDateTime();
    }
    if (profile.kind == ServerProfileKind::cloud && profile.cloudType) {
        CloudApiProvider provider;
        provider.id = profile.id;
        provider.name = profile.name;
        provider.type = *profile.cloudType;
        provider.apiKey = profile.apiKey.value_or(QString());
        provider.baseUrl = profile.baseUrl;
        // Takes over the model already selected for this provider, which the save below would
        // otherwise overwrite with nothing.
        for (const CloudApiProvider &p : m_services.cloud.cloudProviders())
            if (p.id == profile.id) {
                provider.selectedModel = p.selectedModel;
                break;
            }
        provider.isEnabled = true;
        if (profile.customHeaders) provider.customHeaders = HttpHeaders::fromTextMap(*profile.customHeaders);
        provider.customHeadersEnabled = profile.customHeadersEnabled;
        // Saved before the activation, which looks the provider up by id and takes its selected
        // model from there.
        co_await m_services.cloud.saveCloudProvider(provider);
        if (!self) co_return false;
    }
    const ServerProfile stored = co_await profiles.upsert(profile);
    if (!self) co_return false;
    // Uses the id of the stored profile that upsert returned, not the one passed in.
    const bool activated = co_await activateServerProfile(stored.id);
    co_return activated;
}

// Frees the on-device models and leaves USB mode and the cloud provider before the settings name
// the new kind. Remote access is not touched here.
QCoro::Task<void> SettingsProvider::activateAppleIntelligence()
{
    QPointer<SettingsProvider> self(this);
    // The system's model takes over: the memory of the on-device ones is freed.
    if (m_services.models.unloadOnDeviceModels) {
        co_await m_services.models.unloadOnDeviceModels();
        if (!self) co_return;
    }
    co_await m_remoteHost->deactivateUsbMode();
    if (!self) co_return;
    co_await m_services.cloud.setActiveCloudProvider(kNoCloudProvider);
    if (!self) co_return;
    AppSettings next = m_settings.copyWith({.selectedModel = QStringLiteral("Apple Intelligence"),
                                            .activeProviderKind = QStringLiteral("appleIntelligence")});
    co_await updateSettings(std::move(next));
    if (!self) co_return;
    // The system's model is recorded under the on-device profile, so the profile list shows that
    // one as active.
    co_await profilesOf(m_services).markActive(kOnDeviceProfileId);
    if (!self) co_return;
    notifyListeners();
}

// Picks a server for a user who has no local model ready and is not on Apple Intelligence. With no
// suitable profile the settings stay as they are.
QCoro::Task<void> SettingsProvider::preferReadyDesktopServer()
{
    QPointer<SettingsProvider> self(this);
    // The ready models are counted once the store has read what is on disk.
    co_await LocalModelDownloadService::instance().init();
    if (!self) co_return;
    if ((m_services.models.readyLocalModelCount && m_services.models.readyLocalModelCount() > 0) ||
        ProviderKinds::fromName(m_settings.activeProviderKind) == ProviderKind::appleIntelligence)
        co_return;
    ServerProfileService &profiles = profilesOf(m_services);
    // The profiles may not have been read yet at this point, and an empty list would look like
    // having no server at all.
    if (!profiles.isLoaded) {
        const QList<CloudApiProvider> providers = m_services.cloud.cloudProviders();
        const std::optional<QString> activeId = m_services.cloud.activeCloudProviderId();
        co_await profiles.load(m_settings, providers, activeId);
        if (!self) co_return;
    }
    std::optional<ServerProfile> lmStudio;
    std::optional<ServerProfile> ollama;
    for (const ServerProfile &p : profiles.profiles()) {
        // A profile without an address cannot be connected to, so it is no candidate.
        if (p.baseUrl.value_or(QString()).trimmed().isEmpty()) continue;
        if (!lmStudio && p.kind == ServerProfileKind::lmStudio) lmStudio = p;
        if (!ollama && p.kind == ServerProfileKind::cloud && p.cloudType == CloudApiType::ollama) ollama = p;
    }
    // The first profile of each kind is kept, and LM Studio wins whatever the order: a list of
    // Ollama, then LM Studio, still gives LM Studio.
    const std::optional<ServerProfile> winner = lmStudio ? lmStudio : ollama;
    if (!winner) co_return;
    const QString kind = lmStudio ? QStringLiteral("lmStudio") : QStringLiteral("ollama");
    // Both must match. The same kind with another active profile still needs the switch, as its
    // address may differ.
    if (m_settings.activeProviderKind == kind && profiles.activeId == winner->id) co_return;
    co_await activateServerProfile(winner->id);
}

// Checks the current address and token and leaves the outcome in m_connectionError. The old error
// is cleared and announced first, so it is not shown while the test runs.
QCoro::Task<bool> SettingsProvider::testConnection()
{
    QPointer<SettingsProvider> self(this);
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
        // Takes the advice first, then the client's error. The fixed text below steps in when both
        // are missing or empty, so a failed test does not end without a message.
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

// Stores the address as given; unlike the LM Studio branch of activateServerProfile, it does not
// normalize it.
void SettingsProvider::updateServerUrl(const QString &url)
{
    _assignSaveNotify(m_settings.copyWith({.serverUrl = url}));
}
