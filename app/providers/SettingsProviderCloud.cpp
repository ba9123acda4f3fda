// Which cloud provider serves the active kind, whether the back-end is configured,
// which help to offer, and the per-server memory of the selected model.
#include "SettingsProvider.h"

#include "models/CloudApiType.h"
#include "services/lmstudio/RemoteHostBackends.h"
#include "services/lmstudio/ServerModelMemory.h"

namespace
{
// Tells hosted services from the free local kinds, which are also registered as providers but have
// kinds of their own.
bool isHostedType(CloudApiType type)
{
    return CloudApiTypes::providerKind(type) == u"cloud";
}

const QList<CloudApiProvider> &noProviders()
{
    static const QList<CloudApiProvider> none;
    return none;
}
} // namespace

// True for "cloud" and for the free local kinds: both get their address from a registered provider
// and not from settings.serverUrl. No kind gives false.
bool SettingsProvider::isCloudProviderKind(const std::optional<QString> &kind)
{
    return kind && (*kind == u"cloud" || CloudApiTypes::isFreeLocalKind(*kind));
}

// Prefers the active provider if it fits the kind, otherwise takes the first registered one that
// does. For "cloud" with a local provider active, the first hosted provider is returned; none if
// there is no hosted one.
std::optional<CloudApiProvider> SettingsProvider::resolveCloudProviderFor(const QString &kind,
                                                                          const QList<CloudApiProvider> &providers,
                                                                          const std::optional<QString> &activeId)
{
    if (!isCloudProviderKind(kind)) return std::nullopt;
    if (activeId)
        for (const auto &p : providers)
            if (p.id == *activeId) {
                // An active provider of another kind ends this search but not the method: the
                // first match below is used instead.
                if (CloudApiTypes::providerKind(p.type) == kind) return p;
                break;
            }
    for (const auto &p : providers) {
        if (kind == u"cloud" ? isHostedType(p.type) : CloudApiTypes::name(p.type) == kind) return p;
    }
    return std::nullopt;
}

// Takes the first provider of the kind and ignores which one is active. Unlike
// resolveCloudProviderFor it does not reject other kinds, but compares them with the provider's
// kind.
std::optional<CloudApiProvider> SettingsProvider::resolveCloudProviderForKind(const QString &kind,
                                                                              const QList<CloudApiProvider> &providers)
{
    for (const auto &p : providers) {
        if (CloudApiTypes::isFreeLocalKind(kind)) {
            if (CloudApiTypes::name(p.type) == kind) return p;
        } else if (kind == u"cloud") {
            if (isHostedType(p.type)) return p;
        } else if (CloudApiTypes::providerKind(p.type) == kind) {
            return p;
        }
    }
    return std::nullopt;
}

std::optional<CloudApiProvider> SettingsProvider::resolveCloudProvider() const
{
    return resolveCloudProviderFor(settings.activeProviderKind, registeredCloudProviders(), _registryActiveId());
}

// The service hooks are optional: an unset one counts as no active provider here, and as an empty
// list in registeredCloudProviders.
std::optional<QString> SettingsProvider::_registryActiveId() const
{
    return m_services.activeCloudProviderId ? m_services.activeCloudProviderId() : std::nullopt;
}

QList<CloudApiProvider> SettingsProvider::registeredCloudProviders() const
{
    return m_services.cloudProviders ? m_services.cloudProviders() : noProviders();
}

// The provider marked active in the registry, whether or not it fits the active kind;
// resolveCloudProvider is the one that checks the kind.
std::optional<CloudApiProvider> SettingsProvider::registryActiveCloudProvider() const
{
    const std::optional<QString> active = _registryActiveId();
    if (!active) return std::nullopt;
    for (const CloudApiProvider &p : registeredCloudProviders()) {
        if (p.id == *active) return p;
    }
    return std::nullopt;
}

// Ready means that a matching provider is registered; whether it can be reached is not tested.
bool SettingsProvider::isCloudProviderReady() const
{
    return isCloudProviderKind(settings.activeProviderKind) && resolveCloudProvider().has_value();
}

std::optional<QString> SettingsProvider::_activeCloudProviderId() const
{
    if (!isCloudProviderKind(settings.activeProviderKind)) return std::nullopt;
    if (const auto p = resolveCloudProvider()) return p->id;
    return std::nullopt;
}

// On-device kinds need no address. Cloud kinds are decided before the server addresses are looked
// at, so a serverUrl left from another back-end does not make "cloud" without a provider count as
// configured.
bool SettingsProvider::isProviderConfigured() const
{
    const QString &kind = settings.activeProviderKind;
    if (kind == u"onDeviceGguf" || kind == u"onDeviceMlx" || kind == u"appleIntelligence") return true;
    if (isCloudProviderKind(kind)) return isCloudProviderReady();
    if (settings.isRemoteActive && settings.remoteServerUrl && !settings.remoteServerUrl->isEmpty()) return true;
    return !settings.serverUrl.isEmpty();
}

bool SettingsProvider::needsSetup() const
{
    return !isProviderConfigured();
}

// Never true together with needsSetup: this one is for a configured back-end whose connection
// reported an error.
bool SettingsProvider::needsConnectionHelp() const
{
    return isProviderConfigured() && connectionError.has_value();
}

// A local model that is ready rules the guidance out, even when nothing else is configured.
// Otherwise it is offered when the setup is missing, or when one of the listed kinds has a
// connection error: a failing "ollama" gets it, a configured but failing "cloud" does not.
bool SettingsProvider::needsGetStartedGuidance() const
{
    if (m_services.readyLocalModelCount && m_services.readyLocalModelCount() > 0) return false;
    if (!isProviderConfigured()) return true;
    if (!connectionError) return false;
    static const QStringList kinds{
        QStringLiteral("lmStudio"), QStringLiteral("ollama"),       QStringLiteral("omlx"),       QStringLiteral("jan"),
        QStringLiteral("unsloth"),  QStringLiteral("onDeviceGguf"), QStringLiteral("onDeviceMlx")};
    return kinds.contains(settings.activeProviderKind);
}

// Collects the address, back-end name, network state and error text, and leaves the verdict to
// resolveConnectionIssue. A cloud kind without a provider is judged by settings.serverUrl.
std::optional<ConnectionIssue> SettingsProvider::resolveGlobalConnectionIssue(const std::optional<QString> &error) const
{
    const QString &kind = settings.activeProviderKind;
    const std::optional<CloudApiProvider> provider =
        isCloudProviderKind(kind) ? resolveCloudProvider() : std::optional<CloudApiProvider>();
    // The host judged is the one requests go to: the provider's for cloud kinds.
    const QString serverUrl = provider ? provider->effectiveBaseUrl() : settings.serverUrl;
    QString backendName;
    if (kind == u"cloud")
        backendName = provider ? CloudApiTypes::displayName(provider->type) : QStringLiteral("the server");
    else
        backendName = RemoteHostBackends::displayName(kind);
    // An error passed in takes precedence over the stored connectionError.
    const std::optional<QString> text = error ? error : connectionError;
    const NetworkSnapshot network = m_services.networkSnapshot ? m_services.networkSnapshot() : NetworkSnapshot{};
    const ConnectionIssueSettings judged{.remoteAccessOn = settings.isRemoteActive,
                                         .serverUrl = serverUrl,
                                         .activeProviderKind = kind,
                                         .usbModeOn = settings.usbModeEnabled};
    return resolveConnectionIssue(text, network, backendName, judged);
}

QString SettingsProvider::_modelSlotKey() const
{
    return ServerModelMemory::keyFor(settings, _activeCloudProviderId());
}

// Stores the model under `key`, or under the slot of the current server when none is given. A
// missing or empty model id removes the entry instead.
void SettingsProvider::_rememberSelectedModel(const std::optional<QString> &modelId, const std::optional<QString> &key)
{
    const QString slot = key.value_or(_modelSlotKey());
    const QString id = modelId.value_or(QString());
    TextMap map = settings.selectedModelByServer;
    if (!id.isEmpty()) {
        // An unchanged entry, like the removal of one that is not there, leaves the settings
        // object as it is.
        if (map.find(slot) && *map.find(slot) == id) return;
        map.insert(slot, id);
    } else if (!map.remove(slot)) {
        return;
    }
    settings = settings.copyWith({.selectedModelByServer = map});
}

// Selects the model remembered for this slot, or else the fallback. With "a" remembered and "b"
// selected, "a" becomes selected; with nothing remembered and no fallback, the selection is
// cleared.
void SettingsProvider::_restoreSelectedModel(const QString &key, const std::optional<QString> &fallback)
{
    const QString *remembered = settings.selectedModelByServer.find(key);
    const std::optional<QString> next = remembered ? std::optional<QString>(*remembered) : fallback;
    if (next == settings.selectedModel) return;
    // An empty optional carries no value to set, so clearing the selection is requested through
    // its own flag.
    settings = settings.copyWith({.selectedModel = next, .clearSelectedModel = !next});
}
