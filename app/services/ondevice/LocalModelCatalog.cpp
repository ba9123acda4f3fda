/*
 * Holds the picks in a function's static variable, which is created on first use and is empty
 * until a test sets it.
 */
#include "services/ondevice/LocalModelCatalog.h"

namespace
{
std::optional<OnboardingModelPicks> &installedOnboardingPicks()
{
    static std::optional<OnboardingModelPicks> picks;
    return picks;
}
} // namespace

std::optional<OnboardingModelPicks> LocalModelCatalog::onboardingPicks()
{
    return installedOnboardingPicks();
}

void LocalModelCatalog::setOnboardingPicksForTesting(std::optional<OnboardingModelPicks> picks)
{
    installedOnboardingPicks() = std::move(picks);
}
