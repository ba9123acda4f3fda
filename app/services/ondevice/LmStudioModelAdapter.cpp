/*
 * Maps a model as the server lists it to the row that the model picker shows. The main function
 * works out the loaded, selected and loading flags once and uses them both for the row and for its
 * status line. The helpers before it supply the labels and the detail rows and change nothing.
 */
#include "services/ondevice/LmStudioModelAdapter.h"

#include "pro/arena/ArenaContestant.h"

using namespace Qt::StringLiterals;

QString LmStudioModelAdapter::_runtimeLabel(const LMStudioModel &model)
{
    const QString publisher = model.publisher.trimmed();
    // The match is exact apart from outer spaces, so any other publisher or spelling falls back to
    // the general label.
    if (publisher == u"Unsloth" || publisher == u"JAN AI" || publisher == u"oMLX") return publisher;
    return u"LM Studio"_s;
}

std::optional<QString> LmStudioModelAdapter::_typeLabel(const LMStudioModel &model)
{
    // The format counts whenever it is set, even if empty; the compatibility type is used only
    // without one. Text such as "safetensors" matches neither known kind and is shown as
    // "SAFETENSORS".
    const QString raw = (model.format ? *model.format : model.compatibilityType).toLower();
    if (raw.contains(u"mlx")) return u"MLX"_s;
    if (raw.contains(u"gguf")) return u"GGUF"_s;
    if (raw.isEmpty()) return std::nullopt;
    return raw.toUpper();
}

namespace
{

// The first match wins. Cloud and Ollama models are answered before the load flags are looked at,
// and loading comes before loaded, so a reload shows as loading.
QString adapterStatusLine(ModelProviderKind kind, const LMStudioModel &model, bool selected, bool loading, bool loaded)
{
    if (kind == ModelProviderKind::cloud) return selected ? u"Selected"_s : u"Available"_s;
    if (kind == ModelProviderKind::ollama) return selected ? u"Ready to chat"_s : u"On Ollama"_s;
    if (loading) return u"Loading…"_s;
    if (loaded && selected) return u"Loaded · selected for chat"_s;
    if (loaded) return u"Loaded in "_s + LmStudioModelAdapter::_runtimeLabel(model);
    if (selected) return u"Selected · needs load"_s;
    return u"On "_s + LmStudioModelAdapter::_runtimeLabel(model);
}

QList<ModelDetailRow> adapterDetails(const LMStudioModel &m)
{
    // The ID and the state are listed for every model; the other rows are left out when their
    // value is missing.
    QList<ModelDetailRow> rows{{u"ID"_s, m.id}};
    if (!m.publisher.isEmpty()) rows.append({u"Publisher"_s, m.publisher});
    if (!m.arch.isEmpty()) rows.append({u"Architecture"_s, m.arch});
    if (const QString q = m.quantizationDisplay(); !q.isEmpty()) rows.append({u"Quantization"_s, q});
    if (m.format && !m.format->isEmpty()) rows.append({u"Format"_s, *m.format});
    if (m.maxContextLength > 0) rows.append({u"Max context"_s, QString::number(m.maxContextLength)});
    if (m.loadedContextLength) rows.append({u"Loaded context"_s, QString::number(*m.loadedContextLength)});
    if (m.flashAttention) rows.append({u"Flash attention"_s, *m.flashAttention ? u"Yes"_s : u"No"_s});
    rows.append({u"State"_s, m.state});
    if (!m.type.isEmpty()) rows.append({u"Type"_s, m.type});
    if (m.sizeBytes) rows.append({u"Size"_s, m.formattedSize()});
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
    // With no selection nothing matches, not even a model with an empty id.
    const bool selected = selectedModelId && *selectedModelId == model.id;
    const bool loading = loadingModelId && *loadingModelId == model.id;
    row.statusText = adapterStatusLine(kind, model, selected, loading, loaded);
    // The model's own data or the guess from its id and title is enough; the same goes for
    // reasoning.
    row.supportsVision = model.isVLM() || ArenaContestant::looksLikeVisionModel(model.id, row.title);
    row.supportsReasoning = model.isReasoningModel() || ArenaContestant::looksLikeReasoningModel(model.id, row.title);
    row.isLoaded = loaded;
    row.isSelected = selected;
    row.isPinned = isPinned;
    row.isLoading = loading;
    if (const QString size = friendlySizeLabel(model.sizeBytes); !size.isEmpty()) row.sizeLabel = size;
    if (kind != ModelProviderKind::cloud) row.formatLabel = LmStudioModelAdapter::_typeLabel(model);
    if (!model.quantization.isEmpty() && model.quantization != u"unknown") row.quantizationLabel = model.quantization;
    row.providerKind = kind;
    row.details = adapterDetails(model);
    // Only an LM Studio model that is not loaded counts as downloaded; the other kinds are ready
    // whatever their state.
    row.availability = kind == ModelProviderKind::lmStudio && !loaded ? u"downloaded"_s : u"ready"_s;
    row.source = model;
    return row;
}
