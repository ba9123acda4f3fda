/*
 * Connects the parameters form to the settings provider and decides whether edits reach the global
 * values or the selected model's preset. Little is stored here: the tab, preset, visibility and
 * limits are computed from the provider on each read, and one changed signal announces them all.
 * Reads go through editedPreset and writes through applyPreset, and both branch on shownTab, so
 * the values shown and the values written belong to the same tab. Switching tabs happens in two
 * phases, with m_pendingTab holding the choice in between.
 */
#include "screens/models/ModelParametersScreenModel.h"
#include "models/ProviderKind.h"

#include "l10n/AppLocalizations.h"
#include "models/ParamPresetKey.h"
#include "models/ParamPresetResolver.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/ChatModelLoadPresenter.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace
{

// These names are also built into formIdentity and storageKey, so changing one changes those keys
// too.
const QString kParamsGlobalTab = u"global"_s;
const QString kParamsModelTab = u"model"_s;

} // namespace

ModelParametersScreenModel::ModelParametersScreenModel(QObject *parent)
    : ModelParametersFormModel(parent), m_presenter(new ChatModelLoadPresenter(this))
{
    connect(this, &ModelParametersFormModel::contextLengthCommitted, this, &ModelParametersScreenModel::offerReload);
}

SettingsProvider *ModelParametersScreenModel::settingsProvider() const
{
    return m_settings;
}

void ModelParametersScreenModel::offerReload()
{
    // LM Studio and Unsloth: a model loaded with another context length is offered a reload.
    if (m_settings) m_settings->promptReloadIfLoadedContextStale(m_presenter);
}

ModelParametersScreenModel::~ModelParametersScreenModel() = default;

void ModelParametersScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // The old provider is disconnected through the kept handle before the new one is stored,
    // otherwise its changes would go on being announced here. Other connections between the two
    // objects are left alone.
    QObject::disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider)
        m_settingsConnection =
            connect(provider, &SettingsProvider::changed, this, &ModelParametersScreenModel::changed);
    Q_EMIT changed();
}

bool ModelParametersScreenModel::modelSelected() const
{
    return !modelId().isEmpty();
}

QString ModelParametersScreenModel::modelId() const
{
    if (!m_settings) return {};
    // Trimming makes an id of only spaces count as no model, which is what modelSelected tests.
    return ParamPresetKey::selectedModelId(m_settings->settings()).value_or(QString()).trimmed();
}

QString ModelParametersScreenModel::shownTab() const
{
    // The model tab needs a model; the choice itself is kept for when one is selected again.
    return m_chosenTab == kParamsModelTab && modelSelected() ? kParamsModelTab : kParamsGlobalTab;
}

QString ModelParametersScreenModel::modelTabLabel() const
{
    const QString id = modelId();
    if (id.isEmpty()) return AppLocalizations::instance().text(u"paramPresetSelectedModelTab"_s);
    // Only the part after the last slash is shown, so "org/name" becomes "name"; an id without a
    // slash is shown whole.
    const qsizetype slash = id.lastIndexOf(u'/');
    return slash >= 0 ? id.mid(slash + 1) : id;
}

std::optional<QString> ModelParametersScreenModel::presetKey() const
{
    if (!m_settings) return std::nullopt;
    return m_settings->currentModelParamKey();
}

bool ModelParametersScreenModel::hasModelPreset() const
{
    const auto key = presetKey();
    return m_settings && key && m_settings->settings().modelParamPresets.find(*key) != nullptr;
}

QString ModelParametersScreenModel::statusKey() const
{
    if (shownTab() != kParamsModelTab) return {};
    return hasModelPreset() ? u"paramPresetUsingCustom"_s : u"paramPresetUsingGlobal"_s;
}

// A model without a stored preset shows the global values on its own tab, which is also the state
// useGlobalParams returns to.
ParamPreset ModelParametersScreenModel::editedPreset() const
{
    if (!m_settings) return {};
    if (shownTab() == kParamsModelTab) {
        if (const auto key = presetKey())
            if (const ParamPreset *stored = m_settings->settings().modelParamPresets.find(*key)) return *stored;
    }
    return ParamPresetResolver::fromSettings(m_settings->settings());
}

ModelParametersVisibility ModelParametersScreenModel::visibility() const
{
    if (!m_settings) return {};
    const AppSettings &s = m_settings->settings();
    const bool isCloud = ProviderKinds::isCloudProviderKindName(s.activeProviderKind);
    std::optional<CloudApiType> type;
    // The type stays empty for kinds that are not cloud kinds, and also when no cloud provider can
    // be resolved.
    if (isCloud)
        if (const auto provider = m_settings->resolveCloudProvider()) type = provider->requestApiType();
    return ModelParametersVisibility::resolve(isCloud, ParamPresetKey::selectedModelId(s), s.activeProviderKind, type);
}

// Returns 0 when the model is not selected or not listed, which
// ModelParametersFormRules::contextUpperBound treats as unknown and replaces with its default
// limit.
qint64 ModelParametersScreenModel::maxContextLength() const
{
    const QString id = modelId();
    if (!m_settings || id.isEmpty()) return 0;
    for (const LMStudioModel &model : m_settings->availableModels())
        if (model.id == id) return model.maxContextLength;
    return 0;
}

QString ModelParametersScreenModel::formIdentity() const
{
    // Changes with the tab as well as with the preset key; the global tab without a key gives
    // "params-global-none".
    return u"params-"_s + shownTab() + u'-' + presetKey().value_or(u"none"_s);
}

void ModelParametersScreenModel::chooseTab(const QString &tab)
{
    if (tab != kParamsGlobalTab && tab != kParamsModelTab) return;
    if (tab == kParamsModelTab && !modelSelected()) return;
    if (tab == m_chosenTab || tab == m_pendingTab) return;
    // From here until the timer fires, segmentTab returns the new choice while shownTab, and so
    // applyPreset, still uses the old tab. The first changed signal lets the segment move at once.
    m_pendingTab = tab;
    Q_EMIT changed();
    // A zero timer runs once control is back in the event loop. Passing this as context drops the
    // call if the model is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_pendingTab && *m_pendingTab != m_chosenTab) m_chosenTab = *m_pendingTab;
        // The pending choice is cleared before the signal, so listeners reading segmentTab get the
        // tab that is really shown.
        m_pendingTab.reset();
        Q_EMIT changed();
    });
}

void ModelParametersScreenModel::applyPreset(const ParamPreset &preset)
{
    if (!m_settings) return;
    if (shownTab() == kParamsModelTab) {
        // With no key the edit is dropped instead of falling through to the global values, which
        // would change every model that uses them.
        if (const auto key = presetKey()) m_settings->upsertModelParamPreset(*key, preset);
        return;
    }
    m_settings->applyGlobalParamPreset(preset);
}

void ModelParametersScreenModel::useGlobalParams()
{
    if (!m_settings || !hasModelPreset()) return;
    if (const auto key = presetKey()) m_settings->clearModelParamPreset(*key);
}
