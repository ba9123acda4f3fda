// The cloud provider registry as the settings owner reads it, switching the
// back-end to a saved server profile, saving a new one, and the two choices the
// welcome wizard makes when it finishes.
#include "providers/settings/CloudProfiles.h"

#include "models/CloudApiType.h"
#include "models/HttpHeaders.h"
#include "models/ProviderKind.h"
#include "remote/providers/RemoteHostMode.h"
#include "services/lmstudio/ServerModelMemory.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/profiles/ServerProfileService.h"
#include "utils/ServerUrl.h"

#include <QDateTime>
#include <QPointer>

namespace
{

// The system's own model runs under this profile as well: activateAppleIntelligence marks it
// active, with no profile of its own for that back-end.
const QString kOnDeviceProfileId = QStringLiteral("on_device");
const std::optional<QString> kNoCloudProvider;

} // namespace

CloudProfiles::CloudProfiles(Services services, Owner owner, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_owner(std::move(owner))
{
}

CloudProfiles::~CloudProfiles() = default;

// ---- The provider registry ----

QList<CloudApiProvider> CloudProfiles::providers() const
{
    // The slot is tested first because calling an empty std::function throws
    // std::bad_function_call. An empty list lets the lookups below simply find nothing.
    return m_services.cloudProviders ? m_services.cloudProviders() : QList<CloudApiProvider>();
}

std::optional<QString> CloudProfiles::activeId() const
{
    return m_services.activeCloudProviderId ? m_services.activeCloudProviderId() : std::nullopt;
}

std::optional<CloudApiProvider> CloudProfiles::activeProvider() const
{
    // An active id that matches no entry in the list gives the same answer as no active id at all.
    const std::optional<QString> active = activeId();
    if (!active) return std::nullopt;
    for (const CloudApiProvider &p : providers()) {
        if (p.id == *active) return p;
    }
    return std::nullopt;
}

QCoro::Task<void> CloudProfiles::setActive(std::optional<QString> id)
{
    // With the slot empty the task just finishes, so a switch that awaits it carries on as if the
    // registry had been told.
    if (m_services.setActiveCloudProvider) co_await m_services.setActiveCloudProvider(std::move(id));
}

QCoro::Task<void> CloudProfiles::save(CloudApiProvider provider)
{
    if (m_services.saveCloudProvider) co_await m_services.saveCloudProvider(std::move(provider));
}

QCoro::Task<void> CloudProfiles::load(bool force)
{
    if (m_services.loadCloudProviders) co_await m_services.loadCloudProviders(force);
}

QCoro::Task<QList<CloudModelInfo>> CloudProfiles::fetchModelsDetailed(CloudApiProvider provider)
{
    if (!m_services.fetchCloudModelsDetailed) co_return QList<CloudModelInfo>();
    co_return co_await m_services.fetchCloudModelsDetailed(std::move(provider));
}

QCoro::Task<QStringList> CloudProfiles::fetchModels(CloudApiProvider provider)
{
    if (!m_services.fetchCloudModels) co_return QStringList();
    co_return co_await m_services.fetchCloudModels(std::move(provider));
}

std::optional<CloudApiProvider> CloudProfiles::resolveFor(const QString &kind, const QList<CloudApiProvider> &providers,
                                                          const std::optional<QString> &activeId)
{
    const std::optional<ProviderKind> wanted = ProviderKinds::fromName(kind);
    // A kind outside the cloud ones stops here, before the registry's active mark can have any
    // effect.
    if (!ProviderKinds::isCloudProviderKind(wanted)) return std::nullopt;
    if (activeId)
        for (const auto &p : providers)
            if (p.id == *activeId) {
                // The id is matched first and the kind second. If "ollama" is wanted and the
                // active provider is of another type, the break ends the search and the first
                // provider serving ollama is returned instead.
                if (CloudApiTypes::providerKind(p.type) == wanted) return p;
                break;
            }
    return CloudApiProvider::firstServing(wanted, providers);
}

std::optional<CloudApiProvider> CloudProfiles::resolveForKind(const QString &kind,
                                                              const QList<CloudApiProvider> &providers)
{
    // Unlike resolveFor, this pays no heed to the active mark: list order alone decides between
    // two providers of the same kind.
    return CloudApiProvider::firstServing(ProviderKinds::fromName(kind), providers);
}

std::optional<CloudApiProvider> CloudProfiles::resolve(const AppSettings &settings) const
{
    // The kind comes from the record passed in, which need not be the owner's current one, while
    // the list and the active id are read from the registry at the time of the call.
    return resolveFor(settings.activeProviderKind, providers(), activeId());
}

// ---- Server profiles ----

ServerProfileService &CloudProfiles::serverProfiles() const
{
    return m_services.serverProfiles ? m_services.serverProfiles() : ServerProfileService::instance();
}

ServerProfileService *CloudProfiles::namedProfiles() const
{
    // No fallback to the app's own instance here, so a null result tells the caller that the slot
    // was left empty.
    return m_services.serverProfiles ? &m_services.serverProfiles() : nullptr;
}

QCoro::Task<void> CloudProfiles::loadProfiles(AppSettings settings)
{
    if (m_services.loadServerProfiles) co_await m_services.loadServerProfiles(std::move(settings));
}

// Marks the profile active, takes down modes that belong to other profiles, rewrites the owner's
// settings for the new kind and then loads the models. False means the switch did not run to its
// end; true does not promise that the server answered, since a failed model load still counts as
// switched. The id is taken by value because the coroutine needs it after it suspends.
QCoro::Task<bool> CloudProfiles::activateServerProfile(QString id)
{
    // This object can be destroyed while the coroutine is suspended. The QPointer turns null then,
    // so each wait is followed by a check before any member is touched again; a new co_await needs
    // the same check.
    QPointer<CloudProfiles> self(this);
    // The reference is used again after several waits, so the service has to outlive the whole
    // switch.
    ServerProfileService &profiles = serverProfiles();
    const std::optional<ServerProfile> found = profiles.byId(id);
    if (!found) co_return false;
    const std::optional<ServerProfile> marked = co_await profiles.markActive(id);
    if (!self || !marked) co_return false;
    // From here on the work is done on a copy of the record markActive returned, so later changes
    // to the stored profiles do not reach a switch under way.
    const ServerProfile profile = *marked;

    // USB mode and remote access belong to their own profiles: a switch away
    // leaves them whole (the bridge stops, the relay's health check and token
    // go, the local addresses come back). The on-device profile keeps remote
    // access, which then serves pictures and voices only.
    if (profile.kind != ServerProfileKind::usb && m_owner.settings().usbModeEnabled) {
        co_await m_owner.remoteHost().deactivateUsbMode();
        if (!self) co_return false;
    }
    // Both teardowns finish before the switch below, because its cases build on m_owner.settings()
    // and must start from the record the teardowns leave behind.
    if (profile.kind != ServerProfileKind::onDevice && m_owner.settings().isRemoteActive) {
        co_await m_owner.remoteHost().deactivateRemoteAccess();
        if (!self) co_return false;
    }

    switch (profile.kind) {
    case ServerProfileKind::onDevice: {
        // Read before the update overwrites the kind. A switch from onDeviceMlx stays on
        // onDeviceMlx; coming from lmStudio or any other kind gives onDeviceGguf.
        const bool wasMlx = ProviderKinds::fromName(m_owner.settings().activeProviderKind) == ProviderKind::onDeviceMlx;
        co_await setActive(std::nullopt);
        if (!self) co_return false;
        const AppSettings onDevice = m_owner.settings().copyWith(
            {.activeProviderKind = wasMlx ? QStringLiteral("onDeviceMlx") : QStringLiteral("onDeviceGguf")});
        co_await m_owner.update(onDevice, std::nullopt);
        if (!self) co_return false;
        // Has to follow the update, as it corrects the kind and model just stored. It tells no
        // listeners; the notify at the end of the method does.
        co_await m_owner.reconcileOnDeviceSelection();
        break;
    }
    case ServerProfileKind::usb: {
        co_await setActive(kNoCloudProvider);
        if (!self) co_return false;
        co_await profiles.ensureUsbProfile();
        if (!self) co_return false;
        // Starts the bridge and moves the address to its proxy; a bridge that
        // cannot start leaves the settings as they were and says why.
        co_await m_owner.remoteHost().activateUsbMode();
        if (!self) co_return false;
        // The settings are read again after the bridge step, so the address it moved is kept and
        // only the kind is replaced.
        const AppSettings viaUsb = m_owner.settings().copyWith({.activeProviderKind = QStringLiteral("lmStudio")});
        co_await m_owner.update(viaUsb, std::nullopt);
        break;
    }
    case ServerProfileKind::lmStudio: {
        co_await setActive(kNoCloudProvider);
        if (!self) co_return false;
        AppSettings::Changes changes{.activeProviderKind = QStringLiteral("lmStudio")};
        // A profile with a blank address leaves the current server address in place.
        const QString address = profile.baseUrl.value_or(QString()).trimmed();
        if (!address.isEmpty()) changes.serverUrl = ServerUrl::normalizeLmStudioBaseUrl(address);
        // A missing key and an empty one are treated alike: the token is cleared explicitly, since
        // a field merely left unset would keep the token of the server being left.
        const QString key = profile.apiKey.value_or(QString());
        if (key.isEmpty())
            changes.clearApiToken = true;
        else
            changes.apiToken = key;
        if (profile.customHeaders)
            changes.customRequestHeaders = profile.customHeaders;
        else
            changes.clearCustomRequestHeaders = true;
        changes.customHeadersEnabled = profile.customHeadersEnabled;
        // Cleared on every switch to an LM Studio profile, so values entered for the previous
        // server do not carry over to this one.
        changes.clearCfAccessClientId = true;
        changes.clearCfAccessClientSecret = true;
        AppSettings next = m_owner.settings().copyWith(changes);
        co_await m_owner.update(std::move(next), std::nullopt);
        break;
    }
    case ServerProfileKind::cloud: {
        if (!profile.cloudType) co_return false;
        // Taken while the settings and the registry still describe the back-end being left. Once
        // either changes, the key could name another slot.
        const QString oldSlot = m_owner.modelSlotKey();
        // The registry entry with the profile's id, if there is one, supplies what the profile
        // leaves out.
        std::optional<CloudApiProvider> existing;
        for (const CloudApiProvider &p : providers())
            if (p.id == profile.id) {
                existing = p;
                break;
            }
        CloudApiProvider provider;
        provider.id = profile.id;
        provider.name = profile.name;
        provider.type = *profile.cloudType;
        // Only an absent key falls back to the registry's. A key that is present but empty wins
        // and is saved as empty.
        provider.apiKey = profile.apiKey.value_or(existing ? existing->apiKey : QString());
        provider.baseUrl = profile.baseUrl ? profile.baseUrl : (existing ? existing->baseUrl : std::nullopt);
        provider.selectedModel = existing ? existing->selectedModel : std::nullopt;
        provider.isEnabled = true;
        if (profile.customHeaders)
            provider.customHeaders = HttpHeaders::fromTextMap(*profile.customHeaders);
        else if (existing)
            provider.customHeaders = existing->customHeaders;
        provider.customHeadersEnabled = profile.customHeadersEnabled;
        // Saved before it is made active, so the active id refers to an entry the registry has
        // already been given.
        co_await save(provider);
        if (!self) co_return false;
        // Files the model in use under the old slot before the update below replaces it, so that a
        // later switch back can find it.
        m_owner.rememberSelectedModel(m_owner.settings().selectedModel, oldSlot);
        const std::optional<QString> activeId = profile.id;
        co_await setActive(activeId);
        if (!self) co_return false;
        const QString kind = ProviderKinds::name(CloudApiTypes::providerKind(*profile.cloudType));
        const AppSettings target = m_owner.settings().copyWith({.activeProviderKind = kind});
        // Looked up with the new kind and this profile's id. The pointer leads into target's own
        // map, so target must stay alive until the model has been copied out.
        const QString *remembered = target.selectedModelByServer.find(ServerModelMemory::keyFor(target, profile.id));
        // The remembered model goes first, then the provider's own. With A remembered and B on the
        // provider, A is chosen; with nothing remembered, B; with neither, the selection is
        // cleared so that the old server's model does not linger.
        std::optional<QString> model = remembered ? std::optional<QString>(*remembered) : provider.selectedModel;
        AppSettings next = target.copyWith({.selectedModel = model, .clearSelectedModel = !model});
        const std::optional<QString> fromSlot = oldSlot;
        co_await m_owner.update(std::move(next), fromSlot);
        break;
    }
    }
    // Covers the last wait of whichever case ran.
    if (!self) co_return false;
    if (profile.kind == ServerProfileKind::usb && !m_owner.remoteHost().isUsbPeerConnected()) {
        // No computer on the cable yet: nothing to list; the cable's watch
        // loads the models once one attaches.
        m_owner.setConnectionError(std::nullopt);
        // Sent after the error is cleared, so listeners do not read a message left from the
        // previous back-end.
        m_owner.notify();
        co_return true;
    }
    try {
        co_await m_owner.loadModels();
    } catch (...) {
        // The model list keeps its own error text; the switch stands.
    }
    // True, unlike the checks above: by now the settings are switched, and only the notification
    // is skipped.
    if (!self) co_return true;
    m_owner.notify();
    co_return true;
}

// Stores the profile, then switches to it. The result is that of the switch, so false can come
// back although the profile has been saved.
QCoro::Task<bool> CloudProfiles::saveAndActivateServerProfile(ServerProfile profile)
{
    QPointer<CloudProfiles> self(this);
    ServerProfileService &profiles = serverProfiles();
    // A match lends its id, so the steps below work on the stored profile's id and not on a second
    // one. Only omitted fields are filled in: a newly typed key replaces the old one, while an
    // absent key keeps it. A name of blanks counts as omitted.
    if (const std::optional<ServerProfile> duplicate = profiles.findDuplicateOf(profile)) {
        profile.id = duplicate->id;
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
        for (const CloudApiProvider &p : providers())
            if (p.id == profile.id) {
                // A profile carries no model choice, and save hands over a whole provider, so the
                // choice is copied across to keep it from being lost.
                provider.selectedModel = p.selectedModel;
                break;
            }
        provider.isEnabled = true;
        if (profile.customHeaders) provider.customHeaders = HttpHeaders::fromTextMap(*profile.customHeaders);
        provider.customHeadersEnabled = profile.customHeadersEnabled;
        co_await save(provider);
        if (!self) co_return false;
    }
    const ServerProfile stored = co_await profiles.upsert(profile);
    if (!self) co_return false;
    // Uses the id that upsert returned. For a cloud profile the switch then finds the entry saved
    // above and builds on it.
    const bool activated = co_await activateServerProfile(stored.id);
    co_return activated;
}

QCoro::Task<void> CloudProfiles::activateAppleIntelligence()
{
    QPointer<CloudProfiles> self(this);
    // The system's model takes over: the memory of the on-device ones is freed.
    if (m_owner.unloadOnDeviceModels) {
        co_await m_owner.unloadOnDeviceModels();
        if (!self) co_return;
    }
    // Only USB mode is ended; remote access is left as it stands.
    co_await m_owner.remoteHost().deactivateUsbMode();
    if (!self) co_return;
    co_await setActive(kNoCloudProvider);
    if (!self) co_return;
    // Kind and model change in one record, so no update pairs the new kind with the old server's
    // model.
    AppSettings next = m_owner.settings().copyWith({.selectedModel = QStringLiteral("Apple Intelligence"),
                                                    .activeProviderKind = QStringLiteral("appleIntelligence")});
    co_await m_owner.update(std::move(next), std::nullopt);
    if (!self) co_return;
    // Moves the mark only. Going through activateServerProfile would run its on-device case and
    // set the kind to onDeviceGguf.
    co_await serverProfiles().markActive(kOnDeviceProfileId);
    if (!self) co_return;
    m_owner.notify();
}

QCoro::Task<void> CloudProfiles::preferReadyDesktopServer()
{
    QPointer<CloudProfiles> self(this);
    // The ready models are counted once the store has read what is on disk.
    co_await LocalModelDownloadService::instance().init();
    if (!self) co_return;
    if ((m_owner.readyLocalModelCount && m_owner.readyLocalModelCount() > 0) ||
        ProviderKinds::fromName(m_owner.settings().activeProviderKind) == ProviderKind::appleIntelligence)
        co_return;
    ServerProfileService &profiles = serverProfiles();
    // Profiles already loaded are used as they are; otherwise they are read here, before the
    // search below.
    if (!profiles.isLoaded) {
        const QList<CloudApiProvider> registered = providers();
        const std::optional<QString> active = activeId();
        co_await profiles.load(m_owner.settings(), registered, active);
        if (!self) co_return;
    }
    std::optional<ServerProfile> lmStudio;
    std::optional<ServerProfile> ollama;
    for (const ServerProfile &p : profiles.profiles()) {
        // A profile without an address cannot be chosen, so the first one of each kind that has an
        // address is kept.
        if (p.baseUrl.value_or(QString()).trimmed().isEmpty()) continue;
        if (!lmStudio && p.kind == ServerProfileKind::lmStudio) lmStudio = p;
        if (!ollama && p.kind == ServerProfileKind::cloud && p.cloudType == CloudApiType::ollama) ollama = p;
    }
    // LM Studio wins whatever the order: with an Ollama profile listed first and an LM Studio one
    // after it, the LM Studio one is taken.
    const std::optional<ServerProfile> winner = lmStudio ? lmStudio : ollama;
    if (!winner) co_return;
    const QString kind = lmStudio ? QStringLiteral("lmStudio") : QStringLiteral("ollama");
    // Both must match to skip the switch, since the kind alone could belong to a different saved
    // server.
    if (m_owner.settings().activeProviderKind == kind && profiles.activeId == winner->id) co_return;
    co_await activateServerProfile(winner->id);
}
