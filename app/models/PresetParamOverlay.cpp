/*
 * Works on a copy of the settings and lays up to two presets over it, the persona's last, so its
 * values win where both apply and the caller's settings stay untouched.
 */
#include "models/PresetParamOverlay.h"

#include "models/ParamPresetResolver.h"

AppSettings PresetParamOverlay::apply(const AppSettings &settings, const std::optional<QString> &presetKey,
                                      const std::optional<SystemPrompt> &persona)
{
    AppSettings out = settings;
    if (const auto preset = ParamPresetResolver::lookup(settings.modelParamPresets, presetKey))
        out = ParamPresetResolver::applyTo(*preset, out);
    // The persona's preset replaces all eighteen values; nothing is merged per field.
    if (persona && persona->useCustomParams && persona->customParams)
        out = ParamPresetResolver::applyTo(*persona->customParams, out);
    return out;
}
