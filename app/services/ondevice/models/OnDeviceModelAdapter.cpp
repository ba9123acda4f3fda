/*
 * Builds the model-screen row for one on-device model from its spec, its store entry if it has
 * one, the device's capability and the caller's selection flags. mapOnDeviceModel first settles
 * status and fit, then derives the status text, the detail rows and the row's flags from them, so
 * that these agree with each other. engineLabel and decimalText supply the wording for formats and
 * numbers. Nothing is kept between calls.
 */
#include "services/ondevice/models/OnDeviceModelAdapter.h"

#include "l10n/L10nText.h"
#include "models/LMStudioModel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "utils/ModelNameTraits.h"

#include <cmath>

using namespace Qt::StringLiterals;

// fllama leaves the switch for the shared return, which also gives a value outside the enum a
// label. With no default case, compilers can warn when a new engine is not handled here.
QString OnDeviceModelAdapter::engineLabel(LocalEngine engine)
{
    switch (engine) {
    case LocalEngine::mlx:
        return u"MLX"_s;
    case LocalEngine::moeStream:
        return l10nText("onDeviceEngineStreamLabel");
    case LocalEngine::fllama:
        break;
    }
    return u"GGUF"_s;
}

// Tries 1 to 17 significant digits and keeps the first text that parses back to the same value; 17
// are enough for any finite double. 30.5 fails with one and two digits and fits with three, while
// 2 gives "2" and then gets its ".0".
QString OnDeviceModelAdapter::decimalText(double value)
{
    // Remains the result for NaN, which never equals itself, so the loop finds no match.
    QString text = QString::number(value, 'g', 17);
    // The shortest form that reads back the same.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    // Infinity is written without a dot or an "e", so the isfinite check is what keeps ".0" off
    // it.
    if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(value)) text += u".0"_s;
    return text;
}

PickableModel mapOnDeviceModel(const std::optional<QString> &selectedModelId,
                               const std::optional<DeviceCapability> &capability,
                               const DeviceCapabilityService &capabilityService,
                               const std::optional<LocalModelEntry> &entry, bool pending, bool activating,
                               bool recommended, const LocalModelSpec &modelInfo)
{
    using OnDeviceModelAdapter::decimalText;
    // A model the store has no entry for is treated as not downloaded.
    const LocalModelStatus status = entry ? entry->status : LocalModelStatus::notDownloaded;
    // While the device's capability is unknown, the model counts as one that runs, so no warning
    // appears.
    const ModelFit fit = capability ? capabilityService.verdict(modelInfo, capability) : ModelFit::runs;
    const bool selected = selectedModelId && *selectedModelId == modelInfo.id;
    const QString engine = OnDeviceModelAdapter::engineLabel(modelInfo.engine);
    const QString quant = LocalModelCatalog::quantLabel(modelInfo);

    QString statusText;
    switch (status) {
    case LocalModelStatus::failed:
        statusText = l10nText("modelRowDownloadFailed");
        break;
    case LocalModelStatus::ready:
        // Activation shows only on the selected model; other ready models just say that they are
        // on this computer.
        statusText = l10nText(selected ? (activating ? "loadingLabel" : "loadedLabel") : "modelRowOnThisComputer");
        break;
    case LocalModelStatus::downloading:
        // Progress runs from 0 to 1, so 0.456 shows as 46 percent.
        statusText = l10nText("modelRowDownloading",
                              {{u"percent"_s, qlonglong(std::lround((entry ? entry->progress : 0.0) * 100.0))}});
        break;
    case LocalModelStatus::notDownloaded:
        statusText = l10nText(pending ? "modelRowSelectedTapDownload" : "modelRowNeedsDownload");
        break;
    }
    // The fit warning joins the status text in these two states only. During a download or after a
    // failure, the fit still appears in the details below.
    if (status == LocalModelStatus::ready || status == LocalModelStatus::notDownloaded) {
        if (fit == ModelFit::tight) statusText += u" · "_s + l10nText("modelRowMayBeTight");
        if (fit == ModelFit::blocked) statusText += u" · "_s + l10nText("modelRowLikelyTooLarge");
    }

    const auto yesNo = [](bool yes) { return l10nText(yes ? "modelDetailYes" : "modelDetailNo"); };
    QList<ModelDetailRow> details{{l10nText("modelDetailId"), modelInfo.id}};
    if (modelInfo.description && !modelInfo.description->isEmpty())
        details.append({l10nText("modelDetailDescription"), *modelInfo.description});
    details.append({l10nText("serversEngine"), engine});
    if (!modelInfo.quantization.isEmpty())
        details.append({l10nText("modelDetailQuantization"), modelInfo.quantization});
    details.append({l10nText("modelDetailParameters"), decimalText(modelInfo.paramsB) + u'B'});
    details.append({l10nText("modelDetailSize"), l10nText("modelDetailMegabytes", {{u"size"_s, modelInfo.sizeMb}})});
    details.append({l10nText("modelDetailMinRam"),
                    l10nText("modelDetailGigabytes", {{u"size"_s, decimalText(modelInfo.minRamGb)}})});
    details.append({l10nText("modelDetailFit"), l10nText(fit == ModelFit::runs    ? "modelFitRuns"
                                                         : fit == ModelFit::tight ? "modelFitTight"
                                                                                  : "modelFitBlocked")});
    // The hub's own name, the same in every language.
    if (!modelInfo.hfRepo.isEmpty()) details.append({u"Hugging Face"_s, modelInfo.hfRepo});
    if (modelInfo.hfFile) details.append({l10nText("modelDetailFile"), *modelInfo.hfFile});
    if (entry && entry->localPath) details.append({l10nText("modelDetailPath"), *entry->localPath});
    details.append({l10nText("modelBadgeVision"), yesNo(modelInfo.supportsVision)});
    details.append({l10nText("modelDetailToolCalls"), yesNo(modelInfo.supportsToolCalls)});
    if (modelInfo.isImported) details.append({l10nText("modelDetailSource"), l10nText("modelDetailImported")});

    PickableModel row;
    row.id = modelInfo.id;
    // The title names format and quantization, as in "GGUF · Q4_K_M"; the model line goes into
    // row.group.
    row.title = quant.isEmpty() ? engine : engine + u" · "_s + quant;
    row.statusText = statusText;
    row.supportsVision = modelInfo.supportsVision;
    row.supportsReasoning = ModelNameTraits::looksLikeReasoningModel(modelInfo.id, modelInfo.displayName);
    // Loaded needs a ready model that is selected and no longer activating. The selected flag
    // below is wider and also covers a pending model that still has to be downloaded.
    row.isLoaded = status == LocalModelStatus::ready && selected && !activating;
    row.isSelected = pending || selected;
    row.isPinned = false;
    row.isLoading = activating;
    row.isRecommended = recommended;
    row.group = LocalModelCatalog::modelLine(modelInfo);
    if (const QString size = friendlySizeLabel(std::nullopt, double(modelInfo.sizeMb)); !size.isEmpty())
        row.sizeLabel = size;
    row.formatLabel = engine;
    if (!quant.isEmpty()) row.quantizationLabel = quant;
    row.providerKind = ModelProviderKind::onDevice;
    row.details = details;
    // The entry can be read without a test here: with no entry, status is notDownloaded.
    if (status == LocalModelStatus::downloading) row.downloadProgress = entry->progress;
    row.availability = status == LocalModelStatus::notDownloaded ? u"catalog"_s : u"downloaded"_s;
    row.source = modelInfo;
    return row;
}
