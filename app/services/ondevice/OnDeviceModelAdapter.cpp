/*
 * Turns an on-device model and the state of its download into the row a model picker shows.
 * mapOnDeviceModel combines the catalogue data, the store entry, the device's capability and the
 * selection flags into one PickableModel, using engineLabel and decimalText for its texts. It
 * keeps no state, so a row has to be built again when any of its inputs changes.
 */
#include "services/ondevice/OnDeviceModelAdapter.h"

#include "models/LMStudioModel.h"
#include "pro/arena/ArenaContestant.h"
#include "services/ondevice/DeviceCapabilityService.h"
#include "services/ondevice/LocalModelCatalog.h"

#include <cmath>

using namespace Qt::StringLiterals;

// GGUF is the fallback after the switch, so a value outside the listed cases also gets a label.
QString OnDeviceModelAdapter::engineLabel(LocalEngine engine)
{
    switch (engine) {
    case LocalEngine::mlx:
        return u"MLX"_s;
    case LocalEngine::moeStream:
        return u"GGUF stream"_s;
    case LocalEngine::fllama:
        break;
    }
    return u"GGUF"_s;
}

// Writes a number with as few digits as still read back to the same double: 3.8 gives "3.8" rather
// than "3.7999999999999998", and 12 gives "12.0".
QString OnDeviceModelAdapter::decimalText(double value)
{
    // Seventeen significant digits always identify a double, so this is the fallback. NaN keeps
    // it, since it never equals itself in the loop.
    QString text = QString::number(value, 'g', 17);
    // The shortest form that reads back the same.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    // Marks whole numbers as decimals. Exponent forms are left alone, and the finite check keeps
    // ".0" off "inf" and "nan".
    if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(value)) text += u".0"_s;
    return text;
}

// A model without a store entry counts as not downloaded. Without a known capability it counts as
// running fine, so no RAM warning appears until the device has been measured.
PickableModel mapOnDeviceModel(const std::optional<QString> &selectedModelId,
                               const std::optional<DeviceCapability> &capability,
                               const DeviceCapabilityService &capabilityService,
                               const std::optional<LocalModelEntry> &entry, bool pending, bool activating,
                               bool recommended, const LocalModelSpec &modelInfo)
{
    using OnDeviceModelAdapter::decimalText;
    const LocalModelStatus status = entry ? entry->status : LocalModelStatus::notDownloaded;
    const ModelFit fit = capability ? capabilityService.verdict(modelInfo, capability) : ModelFit::runs;
    const bool selected = selectedModelId && *selectedModelId == modelInfo.id;
    const QString engine = OnDeviceModelAdapter::engineLabel(modelInfo.engine);
    const QString quant = LocalModelCatalog::quantLabel(modelInfo);

    QString statusText;
    switch (status) {
    case LocalModelStatus::failed:
        statusText = u"Download failed"_s;
        break;
    case LocalModelStatus::ready:
        statusText = selected ? (activating ? u"Loading…"_s : u"Loaded"_s) : u"On this Mac · tap to load"_s;
        break;
    case LocalModelStatus::downloading:
        // Rounded to whole percent: a progress of 0.426 shows as 43%.
        statusText = u"Downloading… "_s + QString::number(std::lround((entry ? entry->progress : 0.0) * 100.0)) + u'%';
        break;
    case LocalModelStatus::notDownloaded:
        statusText = pending ? u"Selected · tap Download below"_s : u"Needs download"_s;
        break;
    }
    // The memory hint is added only where the user can still choose to load or download, for
    // example "Needs download · Likely too large". While downloading or after a failure the status
    // stands alone; the Fit row below shows the verdict in every state.
    if (status == LocalModelStatus::ready || status == LocalModelStatus::notDownloaded) {
        if (fit == ModelFit::tight) statusText += u" · May be tight on RAM"_s;
        if (fit == ModelFit::blocked) statusText += u" · Likely too large"_s;
    }

    QList<ModelDetailRow> details{{u"ID"_s, modelInfo.id}};
    if (modelInfo.description && !modelInfo.description->isEmpty())
        details.append({u"Description"_s, *modelInfo.description});
    details.append({u"Engine"_s, engine});
    if (!modelInfo.quantization.isEmpty()) details.append({u"Quantization"_s, modelInfo.quantization});
    details.append({u"Parameters"_s, decimalText(modelInfo.paramsB) + u'B'});
    details.append({u"Size"_s, QString::number(modelInfo.sizeMb) + u" MB"_s});
    details.append({u"Min RAM"_s, decimalText(modelInfo.minRamGb) + u" GB"_s});
    details.append({u"Fit"_s, fit == ModelFit::runs    ? u"Runs comfortably"_s
                              : fit == ModelFit::tight ? u"Tight"_s
                                                       : u"Blocked"_s});
    if (!modelInfo.hfRepo.isEmpty()) details.append({u"Hugging Face"_s, modelInfo.hfRepo});
    if (modelInfo.hfFile) details.append({u"File"_s, *modelInfo.hfFile});
    if (entry && entry->localPath) details.append({u"Path"_s, *entry->localPath});
    details.append({u"Vision"_s, modelInfo.supportsVision ? u"Yes"_s : u"No"_s});
    details.append({u"Tool calls"_s, modelInfo.supportsToolCalls ? u"Yes"_s : u"No"_s});
    if (modelInfo.isImported) details.append({u"Source"_s, u"Imported"_s});

    PickableModel row;
    row.id = modelInfo.id;
    // The title names only the variant, engine and quantization; the model's own line goes into
    // row.group, so variants of one model can be listed together.
    row.title = quant.isEmpty() ? engine : engine + u" · "_s + quant;
    row.statusText = statusText;
    row.supportsVision = modelInfo.supportsVision;
    row.supportsReasoning = ArenaContestant::looksLikeReasoningModel(modelInfo.id, modelInfo.displayName);
    // A model being activated is selected but not yet loaded, so isLoaded and isLoading are not
    // both true.
    row.isLoaded = status == LocalModelStatus::ready && selected && !activating;
    row.isSelected = pending || selected;
    row.isPinned = false;
    row.isLoading = activating;
    row.isRecommended = recommended;
    row.group = LocalModelCatalog::modelLine(modelInfo);
    // An empty label leaves sizeLabel unset instead of storing an empty text; quantizationLabel is
    // handled the same way.
    if (const QString size = friendlySizeLabel(std::nullopt, double(modelInfo.sizeMb)); !size.isEmpty())
        row.sizeLabel = size;
    row.formatLabel = engine;
    if (!quant.isEmpty()) row.quantizationLabel = quant;
    row.providerKind = ModelProviderKind::onDevice;
    row.details = details;
    // Dereferencing entry needs no check here: without an entry the status is notDownloaded.
    if (status == LocalModelStatus::downloading) row.downloadProgress = entry->progress;
    row.availability = status == LocalModelStatus::notDownloaded ? u"catalog"_s : u"downloaded"_s;
    row.source = modelInfo;
    return row;
}
