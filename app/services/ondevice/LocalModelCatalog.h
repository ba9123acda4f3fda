#pragma once

#include "services/ondevice/OnboardingModelPicks.h"

#include <optional>

// The built-in on-device model catalogue. The catalogue and the device fit are
// not built yet: until they are, no model is suggested. Tests install picks.
class LocalModelCatalog
{
public:
    LocalModelCatalog() = delete;

    static std::optional<OnboardingModelPicks> onboardingPicks();
    static void setOnboardingPicksForTesting(std::optional<OnboardingModelPicks> picks);
};
