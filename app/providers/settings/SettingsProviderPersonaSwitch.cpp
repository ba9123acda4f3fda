// A persona chat switches to the back-end and model the persona prefers.
#include "models/AppSettings.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "models/SystemPrompt.h"
#include "providers/settings/SettingsProvider.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QPointer>

// Applies a persona's prompt, then its preferred back-end, then its preferred model, in that
// order, because the model step reads the provider kind the back-end step left behind.
// _activatePersonaProviderKind has one path each for on-device engines, LM Studio style servers
// and cloud providers, and it ignores other kinds. Both coroutines hold a QPointer to the owner
// and test it after a wait before they touch members again.
QCoro::Task<void> SettingsProvider::applyPersonaPreferredSettings(SystemPrompt persona)
{
    QPointer<SettingsProvider> self(this);
    selectSystemPrompt(persona.id);
    const QString preferredKind = persona.defaultProviderKind.value_or(QString());
    if (!preferredKind.isEmpty()) {
        co_await _activatePersonaProviderKind(preferredKind, persona.defaultCloudProviderId);
        if (!self) co_return;
    }
    const QString model = persona.defaultModelId.value_or(QString());
    if (model.isEmpty()) co_return;
    // Either kind is enough: the persona may name no back-end while an on-device one is active. An
    // id that matches no ready entry ends at the co_return below the loop, so it is not passed on
    // as a cloud model.
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(m_settings.activeProviderKind)) ||
        ProviderKinds::isOnDevice(ProviderKinds::fromName(preferredKind))) {
        LocalModelDownloadService &downloads = LocalModelDownloadService::instance();
        // init() is awaited before readyEntries() so that the search runs on the loaded store.
        co_await downloads.init();
        if (!self) co_return;
        for (const LocalModelEntry &entry : downloads.readyEntries()) {
            if (entry.info.id != model) continue;
            const QString kind =
                entry.info.engine == LocalEngine::mlx ? QStringLiteral("onDeviceMlx") : QStringLiteral("onDeviceGguf");
            // Name, kind and id change in one update, so the model is not paired with the other
            // engine in between.
            AppSettings next = m_settings.copyWith(
                {.selectedModel = entry.info.displayName, .activeProviderKind = kind, .selectedLocalModelId = model});
            co_await updateSettings(std::move(next));
            co_return;
        }
        co_return;
    }
    updateSelectedModel(model);
    co_await _syncActiveCloudModel(model);
}

QCoro::Task<void> SettingsProvider::_activatePersonaProviderKind(QString kind, std::optional<QString> cloudProviderId)
{
    QPointer<SettingsProvider> self(this);
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) {
        if (m_settings.activeProviderKind == kind) co_return;
        // The engine changes: what the other one holds in memory goes first.
        if (m_services.models.unloadOnDeviceModels) {
            co_await m_services.models.unloadOnDeviceModels();
            if (!self) co_return;
        }
        AppSettings next = m_settings.copyWith({.activeProviderKind = kind});
        const std::optional<QString> noSlot;
        co_await updateSettings(std::move(next), noSlot, true);
        if (!self) co_return;
        const std::optional<QString> noCloudProvider;
        co_await m_cloudProfiles->setActive(noCloudProvider);
        co_return;
    }
    if (ProviderKinds::usesLmStudioHttp(ProviderKinds::fromName(kind))) {
        // Over remote access the paired host serves the kind: the chats move
        // to that back-end of the host, and remote access stays on.
        if (m_settings.isRemoteActive) {
            co_await m_remoteHost->switchRemoteBackend(kind);
            co_return;
        }
        if (m_settings.activeProviderKind != kind) {
            AppSettings next = m_settings.copyWith({.activeProviderKind = kind});
            co_await updateSettings(std::move(next));
            if (!self) co_return;
            const std::optional<QString> noCloudProvider;
            co_await m_cloudProfiles->setActive(noCloudProvider);
            if (!self) co_return;
        }
        if (m_availableModels.isEmpty()) co_await loadAvailableModels(true);
        co_return;
    }
    if (!ProviderKinds::isCloudProviderKindName(kind)) co_return;
    const QList<CloudApiProvider> providers = m_cloudProfiles->providers();
    std::optional<CloudApiProvider> provider;
    if (cloudProviderId && !cloudProviderId->isEmpty())
        for (const CloudApiProvider &p : providers)
            if (p.id == *cloudProviderId) provider = p;
    // A missing, empty or unknown id falls back to a provider chosen by kind; with none found, the
    // settings stay as they are.
    if (!provider) provider = CloudProfiles::resolveForKind(kind, providers);
    if (!provider) co_return;
    const std::optional<QString> activeId = provider->id;
    // The provider becomes active before the kind is stored, and loadAvailableModels runs last,
    // when both are in place.
    co_await m_cloudProfiles->setActive(activeId);
    if (!self) co_return;
    // The general cloud kind is replaced by the one that belongs to the provider's type; a more
    // specific name is kept as given.
    const QString activeKind = ProviderKinds::fromName(kind) == ProviderKind::cloud
                                   ? ProviderKinds::name(CloudApiTypes::providerKind(provider->type))
                                   : kind;
    AppSettings next = m_settings.copyWith({.activeProviderKind = activeKind});
    co_await updateSettings(std::move(next));
    if (!self) co_return;
    co_await loadAvailableModels(true);
}
