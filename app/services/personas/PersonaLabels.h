#pragma once

#include "models/CloudApiProvider.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct SystemPrompt;

// How a persona's preferred back-end and model read on screen. The configured
// providers are passed in (CloudApiService::providers in the app).
class PersonaLabels
{
public:
    // The persona's name as shown: the built-in default persona's stored name
    // in the user's language, any other name as it is.
    static QString shownName(const SystemPrompt &persona);
    // "Default" for no kind; the provider's name for a configured provider of a
    // cloud or local-server kind; else the kind's display name.
    static QString personaProviderDisplayName(const std::optional<QString> &providerKind,
                                              const std::optional<QString> &cloudProviderId,
                                              const QList<CloudApiProvider> &providers);
    // (model label, back-end label); none when kind and model are both absent.
    static std::optional<std::pair<QString, QString>>
    personaPreferredBackendParts(const QString &fallbackModelLabel, const std::optional<QString> &cloudProviderId,
                                 const std::optional<QString> &modelId, const std::optional<QString> &providerKind,
                                 const QList<CloudApiProvider> &providers);
    static std::optional<std::pair<QString, QString>>
    personaPreferredModelParts(const SystemPrompt &persona, const QString &fallbackModelLabel,
                               const QList<CloudApiProvider> &providers);
    // "<back-end> • <model>", or none.
    static std::optional<QString> personaPreferredBackendLabel(const QString &fallbackModelLabel,
                                                               const std::optional<QString> &cloudProviderId,
                                                               const std::optional<QString> &modelId,
                                                               const std::optional<QString> &providerKind,
                                                               const QList<CloudApiProvider> &providers);
};
