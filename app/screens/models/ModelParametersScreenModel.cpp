#include "screens/models/ModelParametersScreenModel.h"

#include "l10n/AppLocalizations.h"
#include "pro/arena/ArenaContestant.h"
#include "providers/SettingsProvider.h"
#include "screens/models/ModelParametersFormRules.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "utils/ParamPresetKey.h"
#include "utils/ParamPresetResolver.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace
{

const QString kParamsGlobalTab = u"global"_s;
const QString kParamsModelTab = u"model"_s;

} // namespace

ModelParametersScreenModel::ModelParametersScreenModel(QObject *parent) : QObject(parent) {}

ModelParametersScreenModel::~ModelParametersScreenModel() = default;

void ModelParametersScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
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
    return ParamPresetKey::selectedModelId(m_settings->settings).value_or(QString()).trimmed();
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
    return m_settings && key && m_settings->settings.modelParamPresets.find(*key) != nullptr;
}

QString ModelParametersScreenModel::statusKey() const
{
    if (shownTab() != kParamsModelTab) return {};
    return hasModelPreset() ? u"paramPresetUsingCustom"_s : u"paramPresetUsingGlobal"_s;
}

ParamPreset ModelParametersScreenModel::editedPreset() const
{
    if (!m_settings) return {};
    if (shownTab() == kParamsModelTab) {
        if (const auto key = presetKey())
            if (const ParamPreset *stored = m_settings->settings.modelParamPresets.find(*key)) return *stored;
    }
    return ParamPresetResolver::fromSettings(m_settings->settings);
}

QVariantMap ModelParametersScreenModel::presetMap() const
{
    return ModelParametersFormRules::toVariantMap(editedPreset());
}

ModelParametersVisibility ModelParametersScreenModel::visibility() const
{
    if (!m_settings) return {};
    const AppSettings &s = m_settings->settings;
    const bool isCloud = SettingsProvider::isCloudProviderKind(s.activeProviderKind);
    std::optional<CloudApiType> type;
    if (isCloud)
        if (const auto provider = m_settings->resolveCloudProvider()) type = provider->requestApiType();
    return ModelParametersVisibility::resolve(isCloud, ParamPresetKey::selectedModelId(s), s.activeProviderKind, type);
}

qint64 ModelParametersScreenModel::maxContextLength() const
{
    const QString id = modelId();
    if (!m_settings || id.isEmpty()) return 0;
    for (const LMStudioModel &model : m_settings->availableModels)
        if (model.id == id) return model.maxContextLength;
    return 0;
}

QString ModelParametersScreenModel::formIdentity() const
{
    return u"params-"_s + shownTab() + u'-' + presetKey().value_or(u"none"_s);
}

QString ModelParametersScreenModel::providerBanner() const
{
    return ModelParametersFormRules::providerBanner(visibility());
}

QString ModelParametersScreenModel::onDeviceBanner() const
{
    return ModelParametersFormRules::onDeviceBanner(visibility());
}

int ModelParametersScreenModel::contextLowerBound() const
{
    return ModelParametersFormRules::kContextLowerBound;
}

int ModelParametersScreenModel::contextUpperBound() const
{
    return ModelParametersFormRules::contextUpperBound(maxContextLength());
}

int ModelParametersScreenModel::contextShownValue() const
{
    return ModelParametersFormRules::contextShownValue(editedPreset().contextWindow, maxContextLength());
}

QString ModelParametersScreenModel::contextPill() const
{
    return ModelLoadConfigHelper::formatTokenCount(contextShownValue());
}

QString ModelParametersScreenModel::contextTitleKey() const
{
    const auto v = visibility();
    return v.isOnDeviceGguf || v.isOnDeviceMlx ? u"contextWindow"_s : u"loadContextLength"_s;
}

QString ModelParametersScreenModel::contextDescription() const
{
    const auto v = visibility();
    const QString key = v.isOnDeviceGguf || v.isOnDeviceMlx ? u"contextWindowSubtitle"_s : u"loadContextSubtitle"_s;
    return AppLocalizations::instance().text(key) +
           ModelParametersFormRules::contextDescriptionSuffix(maxContextLength());
}

namespace
{

ModelParametersFormRules::ReasoningRow paramsReasoningRowOf(const ModelParametersScreenModel &model)
{
    const QString id = model.modelId();
    const QStringList service = ReasoningSupportService::instance().dropdownOptionsSync(id);
    return ModelParametersFormRules::reasoningRow(model.editedPreset(), id, model.visibility(), service,
                                                  !id.isEmpty() && ArenaContestant::looksLikeReasoningModel(id));
}

} // namespace

bool ModelParametersScreenModel::reasoningEnabled() const
{
    return paramsReasoningRowOf(*this).enabled;
}

QStringList ModelParametersScreenModel::reasoningOptions() const
{
    return paramsReasoningRowOf(*this).options;
}

QString ModelParametersScreenModel::reasoningValue() const
{
    return paramsReasoningRowOf(*this).value;
}

QString ModelParametersScreenModel::reasoningDescription() const
{
    const auto row = paramsReasoningRowOf(*this);
    return row.descriptionKey.isEmpty() ? row.description : AppLocalizations::instance().text(row.descriptionKey);
}

QString ModelParametersScreenModel::verbosityValue() const
{
    return ModelParametersFormRules::verbosityShown(editedPreset().verbosity);
}

QString ModelParametersScreenModel::contextFitValue() const
{
    return ModelParametersFormRules::contextFitShown(editedPreset().contextFitMode);
}

void ModelParametersScreenModel::chooseTab(const QString &tab)
{
    if (tab != kParamsGlobalTab && tab != kParamsModelTab) return;
    if (tab == kParamsModelTab && !modelSelected()) return;
    if (tab == m_chosenTab || tab == m_pendingTab) return;
    m_pendingTab = tab;
    Q_EMIT changed();
    QTimer::singleShot(0, this, [this] {
        if (m_pendingTab && *m_pendingTab != m_chosenTab) m_chosenTab = *m_pendingTab;
        m_pendingTab.reset();
        Q_EMIT changed();
    });
}

void ModelParametersScreenModel::applyPreset(const ParamPreset &preset)
{
    if (!m_settings) return;
    if (shownTab() == kParamsModelTab) {
        if (const auto key = presetKey()) m_settings->upsertModelParamPreset(*key, preset);
        return;
    }
    m_settings->applyGlobalParamPreset(preset);
}

bool ModelParametersScreenModel::setField(const QString &field, const QVariant &value)
{
    const auto next = ModelParametersFormRules::withField(editedPreset(), field, value);
    if (!next) return false;
    applyPreset(*next);
    return true;
}

QString ModelParametersScreenModel::commitNumber(const QString &field, const QString &text)
{
    const ParamPreset preset = editedPreset();
    ModelParametersFormRules::NumberCommit commit;
    if (field == u"maxTokens")
        commit = ModelParametersFormRules::commitRequiredNumber(text, preset.maxTokens);
    else if (field == u"loadEvalBatchSize")
        commit = ModelParametersFormRules::commitOptionalNumber(text, preset.loadEvalBatchSize);
    else if (field == u"loadNumExperts")
        commit = ModelParametersFormRules::commitOptionalNumber(text, preset.loadNumExperts);
    else
        return text;
    if (commit.report) setField(field, *commit.report ? QVariant(**commit.report) : QVariant());
    return commit.text;
}

void ModelParametersScreenModel::clearOptionalNumber(const QString &field)
{
    if (field == u"loadEvalBatchSize" || field == u"loadNumExperts") setField(field, QVariant());
}

void ModelParametersScreenModel::contextDragged(double position)
{
    setField(u"contextWindow"_s, ModelParametersFormRules::contextFromPosition(position, maxContextLength()));
}

void ModelParametersScreenModel::contextDragEnded(double position)
{
    const int n = ModelParametersFormRules::contextFromPosition(position, maxContextLength());
    if (n != editedPreset().contextWindow) setField(u"contextWindow"_s, n);
    const auto v = visibility();
    if (v.showLoadOptions || v.cloudType == CloudApiType::unsloth) Q_EMIT contextLengthCommitted();
}

void ModelParametersScreenModel::useGlobalParams()
{
    if (!m_settings || !hasModelPreset()) return;
    if (const auto key = presetKey()) m_settings->clearModelParamPreset(*key);
}

QString ModelParametersScreenModel::sectionLabel(const QString &label) const
{
    return ModelParametersFormRules::sectionLabel(label);
}
