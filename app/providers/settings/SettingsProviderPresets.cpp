// Parameter presets: global values, per-model presets and the prefer-loaded list.
#include "SettingsProvider.h"

#include "models/ParamPresetKey.h"
#include "models/ParamPresetResolver.h"

// Stores parameter presets for all models or for one key, and keeps a list of model ids that
// prefer loaded parameters. A preset whose load values differ from the ones in force empties that
// list first. m_preferLoadedModelIds is the working copy and m_settings holds the saved one, so
// both are changed together.
void SettingsProvider::applyGlobalParamPreset(const ParamPreset &preset)
{
    if (ParamPresetResolver::loadValuesDiffer(preset, ParamPresetResolver::fromSettings(m_settings)))
        _clearModelsPreferLoadedParams();
    // Built from m_settings after the clearing above; built earlier, it would bring the old id
    // list back.
    AppSettings next = ParamPresetResolver::applyTo(preset, m_settings);
    _assignSaveNotify(std::move(next));
}

void SettingsProvider::upsertModelParamPreset(const QString &key, const ParamPreset &preset)
{
    if (key.isEmpty()) return;
    const ParamPreset *stored = m_settings.modelParamPresets.find(key);
    // Copied out of m_settings, because clearing the list below replaces the object that stored
    // points into. A key without a preset is compared with the global values.
    const ParamPreset base = stored ? *stored : ParamPresetResolver::fromSettings(m_settings);
    if (ParamPresetResolver::loadValuesDiffer(preset, base)) _clearModelsPreferLoadedParams();
    ParamPresetMap presets = m_settings.modelParamPresets;
    presets.insert(key, preset);
    _assignSaveNotify(m_settings.copyWith({.modelParamPresets = presets}));
}

void SettingsProvider::clearModelParamPreset(const QString &key)
{
    if (key.isEmpty() || !m_settings.modelParamPresets.contains(key)) return;
    ParamPresetMap presets = m_settings.modelParamPresets;
    presets.remove(key);
    _assignSaveNotify(m_settings.copyWith({.modelParamPresets = presets}));
}

std::optional<QString> SettingsProvider::currentModelParamKey() const
{
    return ParamPresetKey::fromSettings(m_settings, _activeCloudProviderId());
}

void SettingsProvider::preferLoadedParamsForChat(const QString &modelId)
{
    const std::optional<QString> resolved = _resolvedModelId(modelId);
    const QString id = resolved.value_or(modelId);
    if (id.isEmpty() || m_preferLoadedModelIds.contains(id)) return;
    m_preferLoadedModelIds.append(id);
    // The id as given is kept too, so a later lookup finds either form.
    if (modelId != id && !m_preferLoadedModelIds.contains(modelId)) m_preferLoadedModelIds.append(modelId);
    _persistModelsPreferLoadedParams();
}

void SettingsProvider::_persistModelsPreferLoadedParams()
{
    _assignSaveNotify(m_settings.copyWith({.modelsPreferLoadedParams = QStringList(m_preferLoadedModelIds)}));
}

void SettingsProvider::_clearModelsPreferLoadedParams()
{
    if (m_preferLoadedModelIds.isEmpty() && m_settings.modelsPreferLoadedParams.isEmpty()) return;
    m_preferLoadedModelIds.clear();
    _assignSaveNotify(m_settings.copyWith({.modelsPreferLoadedParams = QStringList{}}));
}
