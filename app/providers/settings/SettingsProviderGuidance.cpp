// Which cloud provider serves the active kind, whether the back-end is configured,
// which help to offer, and the per-server memory of the selected model.
#include "SettingsProvider.h"

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "remote/RemoteHostBackends.h"
#include "services/lmstudio/ServerModelMemory.h"

// Asks CloudProfiles with the whole current record. An empty result means that no provider serves
// it, which the methods below treat as not ready.
std::optional<CloudApiProvider> SettingsProvider::resolveCloudProvider() const
{
    return m_cloudProfiles->resolve(m_settings);
}

bool SettingsProvider::isCloudProviderReady() const
{
    // The kind is tested first, so a provider that resolves while a non-cloud kind is active does
    // not count as ready.
    return ProviderKinds::isCloudProviderKindName(m_settings.activeProviderKind) && resolveCloudProvider().has_value();
}

std::optional<QString> SettingsProvider::_activeCloudProviderId() const
{
    if (!ProviderKinds::isCloudProviderKindName(m_settings.activeProviderKind)) return std::nullopt;
    if (const auto p = resolveCloudProvider()) return p->id;
    return std::nullopt;
}

bool SettingsProvider::isProviderConfigured() const
{
    // The order matters: a cloud kind answers with its own readiness and never falls through to
    // the server addresses, so a serverUrl kept from another kind cannot make it look configured.
    // For the remaining kinds a remote address counts only while remote access is on; otherwise
    // serverUrl alone decides.
    const std::optional<ProviderKind> kind = m_settings.providerKind();
    if (ProviderKinds::needsNoServer(kind)) return true;
    if (ProviderKinds::isCloudProviderKind(kind)) return isCloudProviderReady();
    if (m_settings.isRemoteActive && m_settings.remoteServerUrl && !m_settings.remoteServerUrl->isEmpty()) return true;
    return !m_settings.serverUrl.isEmpty();
}

bool SettingsProvider::needsSetup() const
{
    return !isProviderConfigured();
}

bool SettingsProvider::needsConnectionHelp() const
{
    // An unconfigured back-end belongs to needsSetup, so the two are never true together, even
    // with an error text set.
    return isProviderConfigured() && m_connectionError.has_value();
}

bool SettingsProvider::needsGetStartedGuidance() const
{
    // One ready local model ends the guidance before the back-end is judged at all. The hook may
    // be empty, so it is tested before the call.
    if (m_services.models.readyLocalModelCount && m_services.models.readyLocalModelCount() > 0) return false;
    if (!isProviderConfigured()) return true;
    if (!m_connectionError) return false;
    // Kinds whose server (or model) the user sets up on this machine.
    const std::optional<ProviderKind> kind = m_settings.providerKind();
    return kind == ProviderKind::lmStudio || ProviderKinds::isLocalOpenAiServer(kind) ||
           ProviderKinds::isOnDevice(kind);
}

std::optional<ConnectionIssue> SettingsProvider::resolveGlobalConnectionIssue(const std::optional<QString> &error) const
{
    const QString &kind = m_settings.activeProviderKind;
    // Stays empty for other kinds, and also for a cloud kind without a matching provider; in both
    // cases serverUrl is the address judged.
    const std::optional<CloudApiProvider> provider = ProviderKinds::isCloudProviderKind(m_settings.providerKind())
                                                         ? resolveCloudProvider()
                                                         : std::optional<CloudApiProvider>();
    // The host judged is the one requests go to: the provider's for cloud kinds.
    const QString serverUrl = provider ? provider->effectiveBaseUrl() : m_settings.serverUrl;
    QString backendName;
    if (m_settings.providerKind() == ProviderKind::cloud)
        backendName = provider ? CloudApiTypes::displayName(provider->type) : QStringLiteral("the server");
    else
        backendName = RemoteHostBackends::displayName(kind);
    // A passed error wins over the stored one, so a caller can have a failure judged that is not
    // in connectionError().
    const std::optional<QString> text = error ? error : m_connectionError;
    const NetworkSnapshot network =
        m_services.models.networkSnapshot ? m_services.models.networkSnapshot() : NetworkSnapshot{};
    const ConnectionIssueSettings judged{.remoteAccessOn = m_settings.isRemoteActive,
                                         .serverUrl = serverUrl,
                                         .activeProviderKind = kind,
                                         .usbModeOn = m_settings.usbModeEnabled};
    return resolveConnectionIssue(text, network, backendName, judged);
}

QString SettingsProvider::_modelSlotKey() const
{
    return ServerModelMemory::keyFor(m_settings, _activeCloudProviderId());
}

void SettingsProvider::_rememberSelectedModel(const std::optional<QString> &modelId, const std::optional<QString> &key)
{
    // Without a key the slot comes from the current record, so a caller that has already switched
    // kind or server must pass the key it took beforehand.
    const QString slot = key.value_or(_modelSlotKey());
    const QString id = modelId.value_or(QString());
    TextMap map = m_settings.selectedModelByServer;
    if (!id.isEmpty()) {
        if (map.find(slot) && *map.find(slot) == id) return;
        map.insert(slot, id);
    } else if (!map.remove(slot)) {
        return;
    }
    // Only the record in memory changes here. Saving and notifying stay with the caller, as
    // loadSpecificModel does with _startSave.
    m_settings = m_settings.copyWith({.selectedModelByServer = map});
}

void SettingsProvider::_restoreSelectedModel(const QString &key, const std::optional<QString> &fallback)
{
    const QString *remembered = m_settings.selectedModelByServer.find(key);
    // The id is copied out of the map, because the pointer refers into the record that is replaced
    // below.
    const std::optional<QString> next = remembered ? std::optional<QString>(*remembered) : fallback;
    if (next == m_settings.selectedModel) return;
    // With neither a remembered id nor a fallback, clearSelectedModel is set and the selection is
    // removed.
    m_settings = m_settings.copyWith({.selectedModel = next, .clearSelectedModel = !next});
}
