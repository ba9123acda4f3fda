#pragma once

#include "models/AppSettings.h"

#include <QVariantMap>
#include <optional>

// Layers the generation parameters of one request: the global settings, the model's
// preset, the persona's own parameters and the chat's overrides.
class ParamPresetResolver
{
public:
    static AppSettings overlay(const AppSettings &settings, const std::optional<QString> &presetKey,
                               const std::optional<SystemPrompt> &persona = std::nullopt,
                               const QVariantMap &chatSettings = {});
    // Layer 4: temperature, maxTokens, topP, topK, minP, repeatPenalty, reasoningEnabled.
    static AppSettings applyChatSamplerOverrides(const AppSettings &settings, const QVariantMap &chatSettings);
    static std::optional<ParamPreset> lookup(const ParamPresetMap &presets, const std::optional<QString> &key);

    // The eighteen values of the settings as a preset, and a copy of the settings with
    // a preset's values put in (loadContextLength falls back to the preset's context
    // window; loadEvalBatchSize and loadNumExperts are taken as they are, none included).
    static ParamPreset fromSettings(const AppSettings &settings);
    static AppSettings applyTo(const ParamPreset &preset, const AppSettings &settings);
    // True when a load-relevant value differs (context window, load options).
    static bool loadValuesDiffer(const ParamPreset &a, const ParamPreset &b);
};
