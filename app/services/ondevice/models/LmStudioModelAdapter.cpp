/*
 * Turns one model from a server's list into a row of the model browser. The loaded, selected and
 * loading flags are worked out once and then feed both the status text and the row's own fields,
 * so the two agree. The status text names a runtime taken from the publisher, while the format
 * label comes from the model's format fields. No state is kept here between calls.
 */
#include "services/ondevice/models/LmStudioModelAdapter.h"

#include "l10n/L10nText.h"
#include "utils/ModelNameTraits.h"

using namespace Qt::StringLiterals;

QString LmStudioModelAdapter::_runtimeLabel(const LMStudioModel &model)
{
    // The match is exact and case-sensitive after trimming: " JAN AI " gives "JAN AI", but
    // "unsloth" falls through to "LM Studio".
    const QString publisher = model.publisher.trimmed();
    if (publisher == u"Unsloth" || publisher == u"JAN AI" || publisher == u"oMLX") return publisher;
    return u"LM Studio"_s;
}

std::optional<QString> LmStudioModelAdapter::_typeLabel(const LMStudioModel &model)
{
    // The fallback depends on format being set, not on it being filled: a set but empty format
    // ends in no label, whatever compatibilityType holds.
    const QString raw = (model.format ? *model.format : model.compatibilityType).toLower();
    // Substring tests, with MLX first, so a value holding both words is labelled "MLX". Something
    // like "safetensors" matches neither and becomes "SAFETENSORS".
    if (raw.contains(u"mlx")) return u"MLX"_s;
    if (raw.contains(u"gguf")) return u"GGUF"_s;
    if (raw.isEmpty()) return std::nullopt;
    return raw.toUpper();
}

namespace
{

// The order of the tests is the priority. Cloud and Ollama rows return before loading and loaded
// are looked at; for the rest, loading hides every other state.
QString adapterStatusLine(ModelProviderKind kind, const LMStudioModel &model, bool selected, bool loading, bool loaded)
{
    if (kind == ModelProviderKind::cloud) return l10nText(selected ? "modelBadgeSelected" : "modelRowAvailable");
    if (kind == ModelProviderKind::ollama)
        return selected ? l10nText("modelRowReadyToChat")
                        : l10nText("modelRowOnRuntime", {{u"runtime"_s, u"Ollama"_s}});
    if (loading) return l10nText("loadingLabel");
    // Must precede the plain loaded test below, which would otherwise also catch the selected
    // model.
    if (loaded && selected) return l10nText("modelRowLoadedSelected");
    const QVariantMap runtime{{u"runtime"_s, LmStudioModelAdapter::_runtimeLabel(model)}};
    if (loaded) return l10nText("modelRowLoadedIn", runtime);
    if (selected) return l10nText("modelRowSelectedNeedsLoad");
    return l10nText("modelRowOnRuntime", runtime);
}

// The id and state rows are always present; the others appear only when the model carries a value.
QList<ModelDetailRow> adapterDetails(const LMStudioModel &m)
{
    QList<ModelDetailRow> rows{{l10nText("modelDetailId"), m.id}};
    if (!m.publisher.isEmpty()) rows.append({l10nText("modelDetailPublisher"), m.publisher});
    if (!m.arch.isEmpty()) rows.append({l10nText("modelDetailArchitecture"), m.arch});
    if (const QString q = m.quantizationDisplay(); !q.isEmpty()) rows.append({l10nText("modelDetailQuantization"), q});
    if (m.format && !m.format->isEmpty()) rows.append({l10nText("modelDetailFormat"), *m.format});
    if (m.maxContextLength > 0) rows.append({l10nText("modelDetailMaxContext"), QString::number(m.maxContextLength)});
    if (m.loadedContextLength)
        rows.append({l10nText("modelDetailLoadedContext"), QString::number(*m.loadedContextLength)});
    // Unset and false differ: unset drops the row, false shows it with "No".
    if (m.flashAttention)
        rows.append(
            {l10nText("modelDetailFlashAttention"), l10nText(*m.flashAttention ? "modelDetailYes" : "modelDetailNo")});
    rows.append({l10nText("modelDetailState"), m.state});
    if (!m.type.isEmpty()) rows.append({l10nText("modelDetailType"), m.type});
    if (m.sizeBytes) rows.append({l10nText("modelDetailSize"), m.formattedSize()});
    return rows;
}

} // namespace

PickableModel mapLmStudioModel(bool isPinned, ModelProviderKind kind, const std::optional<QString> &loadingModelId,
                               const LMStudioModel &model, const std::optional<QString> &selectedModelId)
{
    PickableModel row;
    row.id = model.id;
    row.title = LMStudioModel::friendlyLabel(model.v1DisplayName.value_or(model.id));
    if (kind == ModelProviderKind::cloud) row.title = LMStudioModel::friendlyLabel(row.title);
    const bool loaded = model.state == u"loaded";
    const bool selected = selectedModelId && *selectedModelId == model.id;
    const bool loading = loadingModelId && *loadingModelId == model.id;
    row.statusText = adapterStatusLine(kind, model, selected, loading, loaded);
    // Either the server's own flag or the name is enough. The name check reads row.title, so the
    // title has to be set first.
    row.supportsVision = model.isVLM() || ModelNameTraits::looksLikeVisionModel(model.id, row.title);
    row.supportsReasoning = model.isReasoningModel() || ModelNameTraits::looksLikeReasoningModel(model.id, row.title);
    row.isLoaded = loaded;
    row.isSelected = selected;
    row.isPinned = isPinned;
    row.isLoading = loading;
    if (const QString size = friendlySizeLabel(model.sizeBytes); !size.isEmpty()) row.sizeLabel = size;
    if (kind != ModelProviderKind::cloud) row.formatLabel = LmStudioModelAdapter::_typeLabel(model);
    if (!model.quantization.isEmpty() && model.quantization != u"unknown") row.quantizationLabel = model.quantization;
    row.providerKind = kind;
    row.details = adapterDetails(model);
    // Only an LM Studio model that is not loaded is "downloaded"; Ollama and cloud rows are
    // "ready" whatever their state.
    row.availability = kind == ModelProviderKind::lmStudio && !loaded ? u"downloaded"_s : u"ready"_s;
    row.source = model;
    return row;
}
