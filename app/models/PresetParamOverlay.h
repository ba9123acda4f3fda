#pragma once

#include "models/AppSettings.h"

#include <optional>

// Layers 2 and 3 of the parameter layering: the model preset under the key, then the
// persona's own preset when its useCustomParams is on.
class PresetParamOverlay
{
public:
    static AppSettings apply(const AppSettings &settings, const std::optional<QString> &presetKey,
                             const std::optional<SystemPrompt> &persona);
};
