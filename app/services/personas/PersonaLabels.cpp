/*
 * Turns a persona's stored ids into the texts shown for its name, back-end and model. The pair of
 * model and back-end labels is built in one place, personaPreferredBackendParts;
 * personaPreferredModelParts feeds it from a persona record, and personaPreferredBackendLabel
 * joins its result into one line. The back-end half comes from personaProviderDisplayName, which
 * looks in the provider list the caller hands in. No state is kept here, so a renamed provider
 * shows as soon as the caller passes the new list.
 */
#include "services/personas/PersonaLabels.h"

#include "l10n/L10nText.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "models/SystemPrompt.h"
#include "remote/RemoteHostBackends.h"
#include "services/personas/BuiltinPersonaService.h"

QString PersonaLabels::shownName(const SystemPrompt &persona)
{
    // The built-in persona keeps its stored English name (sync peers match it);
    // on screen it reads in the user's language until the user renames it.
    if (persona.id == BuiltinPersonaService::kDefaultId && persona.name == QLatin1String("Default"))
        return l10nText("defaultLabel");
    return persona.name;
}

QString PersonaLabels::personaProviderDisplayName(const std::optional<QString> &providerKind,
                                                  const std::optional<QString> &cloudProviderId,
                                                  const QList<CloudApiProvider> &providers)
{
    if (!providerKind || providerKind->isEmpty()) return l10nText("defaultLabel");
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(*providerKind);
    if (kind == ProviderKind::onDeviceGguf) return QStringLiteral("On-Device (GGUF)");
    if (kind == ProviderKind::onDeviceMlx) return QStringLiteral("On-Device (MLX)");
    // A configured provider's own name wins. An absent or empty id, or one that matches no
    // provider in the list, falls through to the general names below.
    if (ProviderKinds::isCloudProviderKind(kind)) {
        if (cloudProviderId && !cloudProviderId->isEmpty()) {
            for (const CloudApiProvider &provider : providers)
                if (provider.id == *cloudProviderId) return provider.name;
        }
        if (kind == ProviderKind::cloud) return l10nText("addServerGroupCloud");
    }
    return RemoteHostBackends::displayName(*providerKind);
}

std::optional<std::pair<QString, QString>> PersonaLabels::personaPreferredBackendParts(
    const QString &fallbackModelLabel, const std::optional<QString> &cloudProviderId,
    const std::optional<QString> &modelId, const std::optional<QString> &providerKind,
    const QList<CloudApiProvider> &providers)
{
    // Presence is tested here, not content: a model id that is present but empty still yields a
    // pair, with the fallback model label and, when the kind is absent, the default back-end
    // label.
    if (!providerKind && !modelId) return std::nullopt;
    const QString model = modelId && !modelId->isEmpty() ? LMStudioModel::friendlyLabel(*modelId) : fallbackModelLabel;
    return std::pair{model, personaProviderDisplayName(providerKind, cloudProviderId, providers)};
}

std::optional<std::pair<QString, QString>>
PersonaLabels::personaPreferredModelParts(const SystemPrompt &persona, const QString &fallbackModelLabel,
                                          const QList<CloudApiProvider> &providers)
{
    return personaPreferredBackendParts(fallbackModelLabel, persona.defaultCloudProviderId, persona.defaultModelId,
                                        persona.defaultProviderKind, providers);
}

std::optional<QString> PersonaLabels::personaPreferredBackendLabel(const QString &fallbackModelLabel,
                                                                   const std::optional<QString> &cloudProviderId,
                                                                   const std::optional<QString> &modelId,
                                                                   const std::optional<QString> &providerKind,
                                                                   const QList<CloudApiProvider> &providers)
{
    const auto parts =
        personaPreferredBackendParts(fallbackModelLabel, cloudProviderId, modelId, providerKind, providers);
    if (!parts) return std::nullopt;
    // The pair holds the model first, but the text starts with the back-end: ("model-a", "Server
    // B") reads "Server B • model-a".
    return parts->second + QStringLiteral(" \u2022 ") + parts->first;
}
