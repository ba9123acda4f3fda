#pragma once

#include "models/CloudApiType.h"
#include "services/discovery/DiscoveredLmStudioServer.h"

#include <QList>
#include <QString>

#include <optional>

// The local model servers offered during first-run set-up, in this order.
enum class OnboardingProviderKind { lmStudio, ollama, omlx, jan, unsloth };

// What the set-up screens vary by server kind.
struct OnboardingProviderInfo {
    OnboardingProviderKind kind;
    QString name;            // "LM Studio", "Ollama", ...
    QString subtitleKey;     // the connect sheet's subtitle
    QString cardSubtitleKey; // the wizard card's idle subtitle
    QString icon;
    int defaultPort = 0;
    QString defaultAddress;
    // The scan hits the sheet offers; none for servers the scan does not report.
    std::optional<DiscoveredServerKind> scanKind;
    bool keyRequired = false;
    // Reached as a provider of this type; none: LM Studio's own client.
    std::optional<CloudApiType> cloudType;
};

namespace OnboardingProviderKinds
{
QList<OnboardingProviderKind> all();
const OnboardingProviderInfo &info(OnboardingProviderKind kind);
// "lmStudio", "ollama", ... (the provider-kind names of the settings).
QString name(OnboardingProviderKind kind);
std::optional<OnboardingProviderKind> fromName(const QString &name);
} // namespace OnboardingProviderKinds
