/*
 * Builds race contestants from LM Studio models, catalogue entries, local servers and cloud
 * providers, stores them as JSON and derives their labels. Where a source does not state the
 * parameter count or whether a model reasons, the factories read it from the model's name. The
 * providerKind text links the parts: the factories set it, and the on-device check and the
 * provider label compare against it. Labels are worked out from the fields on each call and are
 * not stored.
 */
#include "services/arena/ArenaContestant.h"

#include "models/LMStudioModel.h"
#include "utils/JsonSupport.h"
#include "utils/ModelNameTraits.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

using json = nlohmann::ordered_json;

namespace
{

QString afterLastSlash(const QString &modelId)
{
    // "org/model-7b" gives "model-7b"; an id without a slash is returned whole, and one that ends
    // in a slash gives an empty text.
    const qsizetype slash = modelId.lastIndexOf(u'/');
    return slash < 0 ? modelId : modelId.mid(slash + 1);
}

// Lets the LM Studio factory hold an unknown quantization or architecture as absent, not as a
// blank text.
std::optional<QString> nonEmpty(const QString &text)
{
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

json ArenaContestant::toJson() const
{
    json out = json::object();
    out["id"] = id.toStdString();
    out["displayName"] = displayName.toStdString();
    out["modelId"] = modelId.toStdString();
    out["providerKind"] = providerKind.toStdString();
    // This key and the catalogue model's are left out when there is no value; the optional fields
    // further down have their keys written either way.
    if (cloudProviderId) out["cloudProviderId"] = cloudProviderId->toStdString();
    out["color"] = color;
    if (catalogueModel) out[kCatalogueModelKey] = catalogueModel->toJson();
    out["paramsB"] = Json::fromOptional(paramsB);
    out["quant"] = Json::fromOptional(quant);
    out["sizeMb"] = Json::fromOptional(sizeMb);
    out["arch"] = Json::fromOptional(arch);
    out["isReasoningModel"] = isReasoningModel;
    return out;
}

ArenaContestant ArenaContestant::fromJson(const json &value)
{
    Json::requireObject(value, "contestant");
    ArenaContestant c;
    c.modelId = Json::string(value, "modelId");
    c.displayName = Json::string(value, "displayName");
    c.id = Json::string(value, "id");
    c.providerKind = Json::string(value, "providerKind");
    const json &color = Json::require(value, "color");
    if (!color.is_number_integer()) Json::failType("color", "an integer", color);
    // Read as 64 bits first, since an opaque colour such as 0xFF000000 (4278190080) is above the
    // signed 32-bit maximum.
    c.color = quint32(color.get<qint64>());
    c.cloudProviderId = Json::optString(value, "cloudProviderId");
    // A null catalogue model is none.
    if (const json *stored = Json::find(value, kCatalogueModelKey); stored && !stored->is_null())
        c.catalogueModel = Json::nested(kCatalogueModelKey, [&] { return LocalModelSpec::fromJson(*stored); });
    c.paramsB = Json::optDouble(value, "paramsB");
    c.quant = Json::optString(value, "quant");
    c.sizeMb = Json::optInt64(value, "sizeMb");
    c.arch = Json::optString(value, "arch");
    const std::optional<bool> reasoning = Json::optBool(value, "isReasoningModel");
    // A stored flag wins even when it is false; the names are judged only when there is no flag.
    // This needs modelId and displayName to be read already.
    c.isReasoningModel = reasoning ? *reasoning : looksLikeReasoningModel(c.modelId, c.displayName);
    return c;
}

ArenaContestant ArenaContestant::fromLmStudio(const LMStudioModel &model, const QString &id, quint32 color,
                                              const QString &providerKind)
{
    // Prefers the display name the server gave and falls back to the id. The reasoning check below
    // looks at this label as well as the id.
    const QString friendly = LMStudioModel::friendlyLabel(model.v1DisplayName.value_or(model.id));
    ArenaContestant c;
    c.id = id;
    c.displayName = friendly;
    c.modelId = model.id;
    c.providerKind = providerKind;
    c.color = color;
    // A parameter text from the server goes before the id, whose digits may belong to a version.
    c.paramsB = parseParamsB(model.paramsString && !model.paramsString->isEmpty() ? *model.paramsString : model.id);
    c.quant = nonEmpty(model.quantization);
    // Bytes to units of 1048576, rounded to the nearest: 4500000000 gives 4291.53, stored as 4292.
    // An unknown size stays unset.
    if (model.sizeBytes) c.sizeMb = qint64(std::llround(double(*model.sizeBytes) / 1048576.0));
    c.arch = nonEmpty(model.arch);
    // Either sign is enough, so a model that does not flag itself can still be recognised by its
    // name.
    c.isReasoningModel = model.isReasoningModel() || looksLikeReasoningModel(model.id, friendly);
    return c;
}

ArenaContestant ArenaContestant::fromCatalogueModel(const LocalModelSpec &entry, const QString &id, quint32 color)
{
    ArenaContestant c;
    c.id = id;
    c.displayName = entry.displayName;
    c.modelId = entry.id;
    // These two texts must stay the same as those in isOnDevice and providerLabel, or the
    // contestant would no longer count as on-device.
    c.providerKind = entry.engine == LocalEngine::mlx ? QStringLiteral("onDeviceMlx") : QStringLiteral("onDeviceGguf");
    c.color = color;
    // Keeps a full copy of the entry, so toJson can write it into a stored run and fromJson can
    // restore it.
    c.catalogueModel = entry;
    c.paramsB = entry.paramsB;
    c.sizeMb = entry.sizeMb;
    c.quant = entry.quantization.isEmpty() ? QStringLiteral("MLX") : entry.quantization;
    c.arch = entry.chatTemplate;
    c.isReasoningModel = looksLikeReasoningModel(entry.id, entry.displayName);
    return c;
}

ArenaContestant ArenaContestant::fromLocalServerProvider(const QString &cloudProviderId, const QString &modelId,
                                                         const QString &providerKind, const QString &id, quint32 color,
                                                         const std::optional<QString> &displayName)
{
    ArenaContestant c;
    c.id = id;
    // The shortened id is used only when no name is passed; an empty name that is passed is kept.
    c.displayName = displayName.value_or(afterLastSlash(modelId));
    c.modelId = modelId;
    c.providerKind = providerKind;
    c.cloudProviderId = cloudProviderId;
    c.color = color;
    // The name is the one source here. Size, quantization and architecture stay unset, so
    // modelSummary shows the parameter count or, failing that, the provider label.
    c.paramsB = parseParamsB(modelId);
    c.isReasoningModel = looksLikeReasoningModel(modelId, c.displayName);
    return c;
}

ArenaContestant ArenaContestant::cloud(const QString &cloudProviderId, const QString &modelId, const QString &id,
                                       quint32 color)
{
    // Differs from a local server only in its fixed kind; with no display name passed, the part of
    // the id after the last slash is shown.
    return fromLocalServerProvider(cloudProviderId, modelId, QStringLiteral("cloud"), id, color);
}

bool ArenaContestant::looksLikeReasoningModel(const QString &modelId, const std::optional<QString> &name)
{
    return ModelNameTraits::looksLikeReasoningModel(modelId, name);
}

bool ArenaContestant::looksLikeVisionModel(const QString &modelId, const QString &name)
{
    return ModelNameTraits::looksLikeVisionModel(modelId, name);
}

std::optional<double> ArenaContestant::parseParamsB(const QString &text)
{
    if (text.isEmpty()) return std::nullopt;
    // Looks for a number marked with b. In "qwen3-8b" the 3 is passed over because "-" follows it,
    // and the result is 8. The word boundary keeps "4bit" from matching, so "qwen-4bit-7b" gives
    // 7.
    static const QRegularExpression withB(QStringLiteral(R"((\d+(?:\.\d+)?)\s*[bB]\b)"));
    static const QRegularExpression plain(QStringLiteral(R"((\d+(?:\.\d+)?))"));
    QRegularExpressionMatch match = withB.match(text);
    // The unmarked pattern must come second, since on "qwen3-8b" it would stop at 3. It serves
    // texts such as a bare "13".
    if (!match.hasMatch()) match = plain.match(text);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    // Group 1 holds the digits without the unit. A digit string too long for a double is refused
    // here.
    const double value = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool ArenaContestant::isOnDevice() const
{
    return providerKind == QLatin1String("onDeviceGguf") || providerKind == QLatin1String("onDeviceMlx");
}

QString ArenaContestant::providerLabel() const
{
    // Built once and searched in order; the keys are matched exactly, including case.
    static const QList<std::pair<QLatin1String, QString>> labels = {
        {QLatin1String("onDeviceGguf"), QStringLiteral("On-device · GGUF")},
        {QLatin1String("onDeviceMlx"), QStringLiteral("On-device · MLX")},
        {QLatin1String("ollama"), QStringLiteral("Ollama")},
        {QLatin1String("omlx"), QStringLiteral("oMLX")},
        {QLatin1String("jan"), QStringLiteral("JAN AI")},
        {QLatin1String("unsloth"), QStringLiteral("Unsloth")},
        {QLatin1String("cloud"), QStringLiteral("Cloud")},
        {QLatin1String("lmStudio"), QStringLiteral("LM Studio")},
        {QLatin1String("parvelDesktop"), QStringLiteral("Parvel Zudu")},
    };
    for (const auto &[kind, label] : labels) {
        if (providerKind == kind) return label;
    }
    // A kind that is not in the table, for example from a stored run, is shown as it stands.
    return providerKind;
}

std::optional<QString> ArenaContestant::paramsLabel() const
{
    if (!paramsB) return std::nullopt;
    const double value = *paramsB;
    // Whole counts lose the decimal: 8 gives "8B", 1.5 gives "1.5B" and 2.72 gives "2.7B".
    const bool whole = std::floor(value) == value;
    return QString::number(value, 'f', whole ? 0 : 1) + QStringLiteral("B");
}

std::optional<QString> ArenaContestant::sizeLabel() const
{
    if (!sizeMb) return std::nullopt;
    // 1023 is still "1023 MB", while 4292 becomes 4292 / 1024 = 4.19, shown as "4.2 GB".
    if (*sizeMb < 1024) return QString::number(*sizeMb) + QStringLiteral(" MB");
    return QString::number(double(*sizeMb) / 1024.0, 'f', 1) + QStringLiteral(" GB");
}

QString ArenaContestant::modelSummary() const
{
    QStringList parts;
    if (const auto p = paramsLabel()) parts << *p;
    // The factories do not set an empty quantization, but fields can also come from JSON or be set
    // directly, and a blank part would leave a stray separator.
    if (quant && !quant->isEmpty()) parts << *quant;
    if (const auto s = sizeLabel()) parts << *s;
    // Joins what is known, such as "8B · Q4 · 4.2 GB"; the provider label appears only when all
    // three parts are missing.
    return parts.isEmpty() ? providerLabel() : parts.join(QStringLiteral(" · "));
}
