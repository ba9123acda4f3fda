/*
 * Fixed facts about the providers offered at onboarding are looked up here by kind, and kinds are
 * converted to and from stable names. The table, the list in all() and the switch in name() are
 * kept by hand, so a new kind has to be added to each of them.
 */
#include "screens/welcome/OnboardingProviderKind.h"

namespace
{

// Rows must stand in the order of the enum's values, because info() uses the kind as an index. A
// row inserted in the wrong place would give the kinds after it another provider's data. The table
// is built on first use and then kept, so references to its rows stay valid.
const QList<OnboardingProviderInfo> &onboardingProviderTable()
{
    static const QList<OnboardingProviderInfo> table = {
        {OnboardingProviderKind::lmStudio, QStringLiteral("LM Studio"), QStringLiteral("connectSheetSubtitleScan"),
         QStringLiteral("welcomeWizardLmStudioSubtitle"), QStringLiteral("desktop_windows"), 1234,
         QStringLiteral("http://127.0.0.1"), DiscoveredServerKind::lmStudio, false, std::nullopt},
        {OnboardingProviderKind::ollama, QStringLiteral("Ollama"), QStringLiteral("connectSheetSubtitleScan"),
         QStringLiteral("welcomeWizardOllamaSubtitle"), QStringLiteral("terminal"), 11434,
         QStringLiteral("http://127.0.0.1"), DiscoveredServerKind::ollama, false, CloudApiType::ollama},
        {OnboardingProviderKind::omlx, QStringLiteral("oMLX"), QStringLiteral("connectSheetSubtitleOmlx"),
         QStringLiteral("welcomeWizardOmlxSubtitle"), QStringLiteral("memory"), 8000,
         QStringLiteral("http://localhost"), std::nullopt, true, CloudApiType::omlx},
        {OnboardingProviderKind::jan, QStringLiteral("JAN AI"), QStringLiteral("connectSheetSubtitleJan"),
         QStringLiteral("welcomeWizardJanSubtitle"), QStringLiteral("bolt"), 1337, QStringLiteral("http://localhost"),
         std::nullopt, false, CloudApiType::jan},
        {OnboardingProviderKind::unsloth, QStringLiteral("Unsloth"), QStringLiteral("connectSheetSubtitleUnsloth"),
         QStringLiteral("welcomeWizardUnslothSubtitle"), QStringLiteral("science"), 8888,
         QStringLiteral("http://localhost"), DiscoveredServerKind::unsloth, false, CloudApiType::unsloth},
    };
    return table;
}

} // namespace

QList<OnboardingProviderKind> OnboardingProviderKinds::all()
{
    return {OnboardingProviderKind::lmStudio, OnboardingProviderKind::ollama, OnboardingProviderKind::omlx,
            OnboardingProviderKind::jan, OnboardingProviderKind::unsloth};
}

const OnboardingProviderInfo &OnboardingProviderKinds::info(OnboardingProviderKind kind)
{
    return onboardingProviderTable().at(static_cast<int>(kind));
}

QString OnboardingProviderKinds::name(OnboardingProviderKind kind)
{
    // There is no default case, so a compiler that checks switches can point out a kind without a
    // name.
    switch (kind) {
    case OnboardingProviderKind::lmStudio:
        return QStringLiteral("lmStudio");
    case OnboardingProviderKind::ollama:
        return QStringLiteral("ollama");
    case OnboardingProviderKind::omlx:
        return QStringLiteral("omlx");
    case OnboardingProviderKind::jan:
        return QStringLiteral("jan");
    case OnboardingProviderKind::unsloth:
        return QStringLiteral("unsloth");
    }
    return QString();
}

// Searches all(), so a kind left out there is never found. The match is exact: "ollama" is found,
// while the display name "Ollama" gives none.
std::optional<OnboardingProviderKind> OnboardingProviderKinds::fromName(const QString &name)
{
    for (OnboardingProviderKind kind : all())
        if (OnboardingProviderKinds::name(kind) == name) return kind;
    return std::nullopt;
}
