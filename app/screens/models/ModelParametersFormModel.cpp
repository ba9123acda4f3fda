/*
 * Links the parameters form to ModelParametersFormRules and keeps no state of its own. Each getter
 * asks the owner anew, through the virtual methods, for the preset, visibility, model id or
 * context limit it needs and has the rules work out what to show. Edits run the other way:
 * setField() builds a new preset and gives it to applyPreset(), and the number and context edits
 * go through setField() as well. Nothing here emits changed(), so the owner has to do so once its
 * preset or model differs.
 */
#include "screens/models/ModelParametersFormModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/models/ModelParametersFormRules.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "utils/ModelNameTraits.h"

using namespace Qt::StringLiterals;

namespace
{

// The four reasoning getters all read this row, so switch, options, value and description follow
// the same rules. The row is built again on each call. An empty model id skips the check by name
// and counts as not looking like a reasoning model.
ModelParametersFormRules::ReasoningRow paramsReasoningRowOf(const ModelParametersFormModel &model)
{
    const QString id = model.modelId();
    const QStringList service = ReasoningSupportService::instance().dropdownOptionsSync(id);
    return ModelParametersFormRules::reasoningRow(model.editedPreset(), id, model.visibility(), service,
                                                  !id.isEmpty() && ModelNameTraits::looksLikeReasoningModel(id));
}

} // namespace

QVariantMap ModelParametersFormModel::presetMap() const
{
    return ModelParametersFormRules::toVariantMap(editedPreset());
}

QString ModelParametersFormModel::providerBanner() const
{
    return ModelParametersFormRules::providerBanner(visibility());
}

QString ModelParametersFormModel::onDeviceBanner() const
{
    return ModelParametersFormRules::onDeviceBanner(visibility());
}

int ModelParametersFormModel::contextLowerBound() const
{
    return ModelParametersFormRules::kContextLowerBound;
}

int ModelParametersFormModel::contextUpperBound() const
{
    return ModelParametersFormRules::contextUpperBound(maxContextLength());
}

int ModelParametersFormModel::contextShownValue() const
{
    return ModelParametersFormRules::contextShownValue(editedPreset().contextWindow, maxContextLength());
}

QString ModelParametersFormModel::contextPill() const
{
    // Formats the value the control shows, not the preset's raw contextWindow, so pill and control
    // agree.
    return ModelLoadConfigHelper::formatTokenCount(contextShownValue());
}

QString ModelParametersFormModel::contextTitleKey() const
{
    const auto v = visibility();
    // Returns a text key, whereas contextDescription() returns finished text. Both use the same
    // on-device test and must change together, or title and subtitle would speak of different
    // settings.
    return v.isOnDeviceGguf || v.isOnDeviceMlx ? u"contextWindow"_s : u"loadContextLength"_s;
}

QString ModelParametersFormModel::contextDescription() const
{
    const auto v = visibility();
    const QString key = v.isOnDeviceGguf || v.isOnDeviceMlx ? u"contextWindowSubtitle"_s : u"loadContextSubtitle"_s;
    return AppLocalizations::instance().text(key) +
           ModelParametersFormRules::contextDescriptionSuffix(maxContextLength());
}

bool ModelParametersFormModel::reasoningEnabled() const
{
    return paramsReasoningRowOf(*this).enabled;
}

QStringList ModelParametersFormModel::reasoningOptions() const
{
    return paramsReasoningRowOf(*this).options;
}

QString ModelParametersFormModel::reasoningValue() const
{
    return paramsReasoningRowOf(*this).value;
}

QString ModelParametersFormModel::reasoningDescription() const
{
    const auto row = paramsReasoningRowOf(*this);
    // A key takes precedence and is looked up; without one, the row's description is already the
    // text to show.
    return row.descriptionKey.isEmpty() ? row.description : AppLocalizations::instance().text(row.descriptionKey);
}

QString ModelParametersFormModel::verbosityValue() const
{
    return ModelParametersFormRules::verbosityShown(editedPreset().verbosity);
}

QString ModelParametersFormModel::contextFitValue() const
{
    return ModelParametersFormRules::contextFitShown(editedPreset().contextFitMode);
}

bool ModelParametersFormModel::setField(const QString &field, const QVariant &value)
{
    // The rules return nothing for an edit they refuse, and then the owner's preset is left
    // untouched. Otherwise the owner receives a whole preset, not just the changed field.
    const auto next = ModelParametersFormRules::withField(editedPreset(), field, value);
    if (!next) return false;
    applyPreset(*next);
    return true;
}

QString ModelParametersFormModel::commitNumber(const QString &field, const QString &text)
{
    const ParamPreset preset = editedPreset();
    ModelParametersFormRules::NumberCommit commit;
    // maxTokens must keep a number, while the other two may be left without one, hence the
    // different rules. Text for any other field comes back unchanged and nothing is stored.
    if (field == u"maxTokens")
        commit = ModelParametersFormRules::commitRequiredNumber(text, preset.maxTokens);
    else if (field == u"loadEvalBatchSize")
        commit = ModelParametersFormRules::commitOptionalNumber(text, preset.loadEvalBatchSize);
    else if (field == u"loadNumExperts")
        commit = ModelParametersFormRules::commitOptionalNumber(text, preset.loadNumExperts);
    else
        return text;
    // The report has two levels. An empty outer optional means there is nothing to store; an empty
    // inner one means the field was cleared, which is passed on as an invalid QVariant. A reported
    // 512 is stored as 512.
    if (commit.report) setField(field, *commit.report ? QVariant(**commit.report) : QVariant());
    return commit.text;
}

void ModelParametersFormModel::clearOptionalNumber(const QString &field)
{
    // Only the two fields that may lack a number can be cleared; a call for another, such as
    // maxTokens, does nothing.
    if (field == u"loadEvalBatchSize" || field == u"loadNumExperts") setField(field, QVariant());
}

void ModelParametersFormModel::contextDragged(double position)
{
    setField(u"contextWindow"_s, ModelParametersFormRules::contextFromPosition(position, maxContextLength()));
}

void ModelParametersFormModel::contextDragEnded(double position)
{
    const int n = ModelParametersFormRules::contextFromPosition(position, maxContextLength());
    // contextDragged() may have stored this value already, so an equal one is not applied again.
    if (n != editedPreset().contextWindow) setField(u"contextWindow"_s, n);
    const auto v = visibility();
    // The signal does not depend on the comparison above: after a drag the preset often holds the
    // final value already, so equality does not mean that nothing was changed.
    if (offersContextReload() && (v.showLoadOptions || v.cloudType == CloudApiType::unsloth))
        Q_EMIT contextLengthCommitted();
}

QString ModelParametersFormModel::sectionLabel(const QString &label) const
{
    return ModelParametersFormRules::sectionLabel(label);
}
