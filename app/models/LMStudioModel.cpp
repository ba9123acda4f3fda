#include "models/LMStudioModel.h"

#include "l10n/L10nText.h"
#include "utils/JsonFormatError.h"
#include "utils/JsonSupport.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// First present (non-null) member among keys, as text.
QString firstText(const json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (const json *v = Json::find(object, key)) {
            return Json::textOf(*v);
        }
    }
    return {};
}

std::optional<QString> optionalString(const json &object, const char *key)
{
    const json *v = Json::find(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        throw JsonFormatError(key, "expected text");
    }
    return q(v->get<std::string>());
}

QString stringOr(const json &object, const char *key, const QString &fallback = {})
{
    return optionalString(object, key).value_or(fallback);
}

std::optional<qint64> optionalInteger(const json &object, const char *key)
{
    const json *v = Json::find(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_number()) {
        throw JsonFormatError(key, "expected a number");
    }
    // A number no model could have (beyond the type) counts as unknown.
    return Json::integerOf<qint64>(*v);
}

std::optional<int> optionalInt(const json &object, const char *key)
{
    const auto v = optionalInteger(object, key);
    return v ? checkedInteger<int>(*v) : std::nullopt;
}

QStringList lowerTextList(const json &list)
{
    QStringList out;
    for (const json &item : list) {
        out.append(Json::textOf(item).toLower());
    }
    return out;
}

const QStringList &reasoningValues()
{
    static const QStringList values = {u"off"_s, u"on"_s, u"low"_s, u"medium"_s, u"high"_s};
    return values;
}

} // namespace

QList<LMStudioModel> LMStudioModel::parseListResponse(const json &payload)
{
    QList<const json *> entries;
    if (const json *models = Json::find(payload, "models"); models && models->is_array()) {
        for (const json &e : *models) {
            if (e.is_object()) {
                entries.append(&e);
            }
        }
    }
    QList<LMStudioModel> out;
    const bool anyKeyed =
        std::any_of(entries.begin(), entries.end(), [](const json *e) { return Json::find(*e, "key"); });
    if (anyKeyed) {
        for (const json *e : entries) {
            if (Json::find(*e, "key") || Json::find(*e, "id")) {
                out.append(fromV1Json(*e));
            }
        }
        return out;
    }
    CapabilitiesByName capsByName;
    for (const json *e : entries) {
        const QString name = firstText(*e, {"name", "model", "id"});
        const json *caps = Json::find(*e, "capabilities");
        if (name.isEmpty() || !caps || !caps->is_array()) {
            continue;
        }
        capsByName.insert(name, lowerTextList(*caps));
    }
    if (const json *data = Json::find(payload, "data"); data && data->is_array()) {
        for (const json &e : *data) {
            if (!e.is_object()) {
                continue;
            }
            if (auto m = _fromOpenAiCompat(e, capsByName)) {
                out.append(*m);
            }
        }
        return out;
    }
    for (const json *e : entries) {
        if (auto m = _fromOpenAiCompat(*e, capsByName)) {
            out.append(*m);
        }
    }
    return out;
}

bool LMStudioModel::isNativeLmStudioModelsPayload(const json &payload)
{
    const json *models = Json::find(payload, "models");
    if (!models || !models->is_array()) {
        return false;
    }
    bool anyKeyed = false;
    for (const json &e : *models) {
        if (!e.is_object() || !Json::find(e, "key")) {
            continue;
        }
        anyKeyed = true;
        const json *arch = Json::find(e, "architecture");
        if (arch && arch->is_string() && !arch->get<std::string>().empty()) {
            return true;
        }
        const QString publisher = firstText(e, {"publisher", "owned_by"}).toLower();
        if (!publisher.isEmpty() && publisher != u"llamacpp"_s) {
            return true;
        }
    }
    Q_UNUSED(anyKeyed);
    return false;
}

LMStudioModel LMStudioModel::fromV1Json(const json &entry)
{
    if (!entry.is_object()) {
        throw JsonFormatError("", "Model JSON is not an object");
    }
    const json *capsMap = nullptr;
    QStringList capsList;
    if (const json *caps = Json::find(entry, "capabilities")) {
        if (caps->is_object()) {
            capsMap = caps;
        } else if (caps->is_array()) {
            capsList = lowerTextList(*caps);
        }
    }
    LMStudioModel m;
    json noInstances = json::array();
    const json *instances = Json::find(entry, "loaded_instances");
    if (instances && !instances->is_array()) {
        throw JsonFormatError("loaded_instances", "expected a list");
    }
    if (!instances) {
        instances = &noInstances;
    }
    if (!instances->empty()) {
        const json &first = instances->at(0);
        if (!first.is_object()) {
            throw JsonFormatError("loaded_instances", "expected an object");
        }
        if (const json *iid = Json::find(first, "id")) {
            m.instanceId = Json::textOf(*iid);
        }
        if (const json *config = Json::find(first, "config")) {
            if (!config->is_object()) {
                throw JsonFormatError("loaded_instances.config", "expected an object");
            }
            m.loadedContextLength = optionalInt(*config, "context_length");
            m.evalBatchSize = optionalInt(*config, "eval_batch_size");
            m.numExperts = optionalInt(*config, "num_experts");
            m.flashAttention = _asBool(config->value("flash_attention", json()));
            m.offloadKvCacheToGpu = _asBool(config->value("offload_kv_cache_to_gpu", json()));
            m.parallel = optionalInt(*config, "parallel");
        }
    }
    std::optional<bool> vision;
    if (capsList.contains(u"vision"_s) || capsList.contains(u"multimodal"_s)) {
        vision = true;
    } else if (capsMap) {
        vision = _asBool(capsMap->value("vision", json()));
    }
    std::optional<bool> toolUse;
    if (capsList.contains(u"tools"_s) || capsList.contains(u"tool_use"_s)) {
        toolUse = true;
    } else if (capsMap) {
        toolUse = _asBool(capsMap->value("trained_for_tool_use", json()));
    }
    const bool embeddingCap = capsList.contains(u"embedding"_s) || capsList.contains(u"embeddings"_s) ||
                              (capsMap && _asBool(capsMap->value("embedding", json())) == true);
    const json capsValue = capsMap ? *capsMap : json();
    m.reasoningOptions = parseReasoningAllowedOptions(capsValue);
    const bool reasoning =
        m.reasoningOptions ? !m.reasoningOptions->isEmpty() : _parseReasoningCapability(capsValue).value_or(false);

    m.id = firstText(entry, {"key", "id", "name", "model"});
    if (m.id.isEmpty()) {
        throw JsonFormatError("", "Model JSON is missing key/id");
    }
    m.v1DisplayName = optionalString(entry, "display_name");
    QString type = stringOr(entry, "type", u"llm"_s);
    const bool embedding = type == u"embedding"_s || type == u"embeddings"_s || embeddingCap ||
                           looksLikeEmbeddingModel(m.id, m.v1DisplayName);
    if (embedding) {
        type = type == u"embeddings"_s ? u"embeddings"_s : u"embedding"_s;
    }
    m.type = type;
    m.publisher = stringOr(entry, "publisher");
    m.arch = stringOr(entry, "architecture");
    m.compatibilityType = stringOr(entry, "format");
    if (const json *quant = Json::find(entry, "quantization")) {
        if (!quant->is_object()) {
            throw JsonFormatError("quantization", "expected an object");
        }
        m.quantization = stringOr(*quant, "name");
        if (const json *bpw = Json::find(*quant, "bits_per_weight")) {
            if (!bpw->is_number()) {
                throw JsonFormatError("quantization.bits_per_weight", "expected a number");
            }
            m.bitsPerWeight = bpw->get<double>();
        }
    }
    m.state = instances->empty() ? u"not-loaded"_s : u"loaded"_s;
    m.maxContextLength = optionalInt(entry, "max_context_length").value_or(0);
    m.sizeBytes = optionalInteger(entry, "size_bytes");
    m.paramsString = optionalString(entry, "params_string");
    m.format = optionalString(entry, "format");
    m.description = optionalString(entry, "description");
    QStringList capabilities;
    if (toolUse == true) capabilities.append(u"tool_use"_s);
    if (reasoning) capabilities.append(u"thinking"_s);
    if (vision == true) capabilities.append(u"vision"_s);
    if (embedding) capabilities.append(u"embedding"_s);
    m.capabilities = capabilities;
    m.object = u"model"_s;
    m.visionCapability = vision;
    m.toolUseCapability = toolUse;
    return m;
}

std::optional<LMStudioModel> LMStudioModel::_fromOpenAiCompat(const json &entry, const CapabilitiesByName &capsByName)
{
    const QString name = firstText(entry, {"id", "key", "name", "model"});
    if (name.isEmpty()) {
        return std::nullopt;
    }
    QStringList caps;
    if (capsByName.contains(name)) {
        caps = capsByName.value(name);
    } else if (const json *own = Json::find(entry, "capabilities"); own && own->is_array()) {
        caps = lowerTextList(*own);
    }
    const bool vision = caps.contains(u"vision"_s) || caps.contains(u"multimodal"_s);
    const bool embedding =
        caps.contains(u"embedding"_s) || caps.contains(u"embeddings"_s) || looksLikeEmbeddingModel(name);
    json nCtx;
    json size;
    if (const json *meta = Json::find(entry, "meta"); meta && meta->is_object()) {
        if (const json *v = Json::find(*meta, "n_ctx"); v && v->is_number()) nCtx = *v;
        if (const json *v = Json::find(*meta, "size"); v && v->is_number()) size = *v;
    }
    json native = json::object();
    native["key"] = name.toStdString();
    native["type"] = embedding ? "embedding" : (vision ? "vlm" : "llm");
    const json *owner = Json::find(entry, "owned_by");
    native["publisher"] = owner ? *owner : json("");
    native["architecture"] = "";
    native["format"] = "gguf";
    native["quantization"] = json::object();
    native["capabilities"] = json{{"vision", vision}};
    native["display_name"] = friendlyLabel(name).toStdString();
    if (!nCtx.is_null()) {
        native["max_context_length"] = nCtx;
    } else if (const json *v = Json::find(entry, "max_context_length")) {
        native["max_context_length"] = *v;
    } else {
        native["max_context_length"] = 0;
    }
    if (!size.is_null()) {
        native["size_bytes"] = size;
    } else if (const json *v = Json::find(entry, "size_bytes")) {
        native["size_bytes"] = *v;
    }
    native["loaded_instances"] = json::array({json{{"id", "0"}, {"config", json::object()}}});
    return fromV1Json(native);
}

std::optional<QStringList> LMStudioModel::parseReasoningAllowedOptions(const json &caps)
{
    if (!caps.is_object()) {
        return std::nullopt;
    }
    const json *reasoning = Json::find(caps, "reasoning");
    const json *thinking = Json::find(caps, "thinking");
    if (reasoning && reasoning->is_object()) {
        const json *allowed = Json::find(*reasoning, "allowed_options");
        if (!allowed || !allowed->is_array()) {
            return std::nullopt;
        }
        QStringList out;
        for (const json &item : *allowed) {
            if (item.is_null()) {
                continue;
            }
            const QString text = Json::textOf(item);
            if (reasoningValues().contains(text)) {
                out.append(text);
            }
        }
        return out;
    }
    const auto isBool = [](const json *v, bool b) { return v && v->is_boolean() && v->get<bool>() == b; };
    if (isBool(reasoning, false) || isBool(thinking, false)) {
        return QStringList{};
    }
    if (isBool(reasoning, true) || isBool(thinking, true)) {
        return std::nullopt;
    }
    if (!caps.contains("trained_for_tool_use") && !caps.contains("reasoning") && !caps.contains("thinking")) {
        return std::nullopt;
    }
    if (!reasoning && !thinking) {
        return QStringList{};
    }
    return std::nullopt;
}

std::optional<bool> LMStudioModel::_parseReasoningCapability(const json &caps)
{
    if (!caps.is_object()) {
        return std::nullopt;
    }
    if (auto t = _asBool(caps.value("thinking", json()))) {
        return t;
    }
    if (auto r = _asBool(caps.value("reasoning", json()))) {
        return r;
    }
    const json *reasoning = Json::find(caps, "reasoning");
    if (!reasoning || !reasoning->is_object()) {
        return std::nullopt;
    }
    if (const json *allowed = Json::find(*reasoning, "allowed_options"); allowed && allowed->is_array()) {
        for (const json &item : *allowed) {
            if ((item.is_string() && (item == "on" || item == "true")) || (item.is_boolean() && item.get<bool>())) {
                return true;
            }
        }
    }
    return _asBool(reasoning->value("default", json())).value_or(true);
}

std::optional<bool> LMStudioModel::_asBool(const json &value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        const QString t = q(value.get<std::string>()).toLower();
        if (t == u"true"_s || t == u"1"_s || t == u"on"_s) return true;
        if (t == u"false"_s || t == u"0"_s || t == u"off"_s) return false;
    }
    return std::nullopt;
}

bool LMStudioModel::looksLikeEmbeddingModel(const QString &id, const std::optional<QString> &name)
{
    const QString text = (name ? id + u' ' + *name : id).toLower();
    if (text.contains(u"embed"_s)) {
        return true;
    }
    static const QStringList markers = {
        u"all-minilm"_s,      u"all-mpnet"_s, u"bge-m3"_s,    u"bge-large"_s, u"bge-small"_s,  u"bge-base"_s,
        u"bge-micro"_s,       u"gte-large"_s, u"gte-small"_s, u"gte-base"_s,  u"gte-qwen"_s,   u"gte-modernbert"_s,
        u"multilingual-e5"_s, u"e5-large"_s,  u"e5-small"_s,  u"e5-base"_s,   u"e5-mistral"_s,
    };
    for (const QString &m : markers) {
        if (text.contains(m)) {
            return true;
        }
    }
    static const QRegularExpression family(u"(^|[^a-z0-9])(bge|gte)[-_.]"_s);
    return family.match(text).hasMatch();
}

QStringList LMStudioModel::chatModelIds(const QStringList &ids)
{
    QStringList out;
    for (const QString &id : ids) {
        if (!looksLikeEmbeddingModel(id)) {
            out.append(id);
        }
    }
    return out;
}

bool LMStudioModel::visionFromProps(const json &props)
{
    const json *modalities = Json::find(props, "modalities");
    if (!modalities || !modalities->is_object()) {
        return false;
    }
    const json *vision = Json::find(*modalities, "vision");
    return vision && vision->is_boolean() && vision->get<bool>();
}

QString LMStudioModel::friendlyLabel(const QString &input)
{
    QString text = input.trimmed();
    if (text.startsWith(u"models/"_s)) {
        text = text.mid(7);
    }
    static const QRegularExpression drive(u"^[A-Za-z]:[\\\\/]"_s);
    const bool isPath = text.startsWith(u'/') || text.contains(u'\\') || drive.match(text).hasMatch();
    if (!isPath) {
        return text;
    }
    static const QRegularExpression separators(u"[/\\\\]"_s);
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? text : pieces.last();
}

LMStudioModel LMStudioModel::withVision(bool vision) const
{
    if (vision == isVLM()) {
        return *this;
    }
    LMStudioModel copy = *this;
    if (vision) {
        copy.type = u"vlm"_s;
    } else if (type == u"vlm"_s) {
        copy.type = u"llm"_s;
    }
    QStringList caps = capabilities.value_or(QStringList{});
    caps.removeAll(u"vision"_s);
    if (vision) {
        caps.append(u"vision"_s);
    }
    copy.capabilities = caps;
    copy.visionCapability = vision;
    return copy;
}

bool LMStudioModel::isEmbedding() const
{
    const QString t = type.toLower();
    if (t == u"embedding"_s || t == u"embeddings"_s) {
        return true;
    }
    if (capabilities) {
        for (const QString &c : *capabilities) {
            if (c.compare(u"embedding"_s, Qt::CaseInsensitive) == 0 ||
                c.compare(u"embeddings"_s, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return looksLikeEmbeddingModel(id, v1DisplayName);
}

bool LMStudioModel::isLLM() const
{
    return type == u"llm"_s && !isEmbedding();
}

bool LMStudioModel::isVLM() const
{
    return visionCapability == true || type == u"vlm"_s;
}

bool LMStudioModel::isReasoningModel() const
{
    if (reasoningOptions && !reasoningOptions->isEmpty()) {
        return true;
    }
    return capabilities && (capabilities->contains(u"thinking"_s) || capabilities->contains(u"reasoning"_s));
}

QString LMStudioModel::displayName() const
{
    return friendlyLabel(v1DisplayName.value_or(id));
}

QString LMStudioModel::formattedSize() const
{
    if (!sizeBytes) {
        return l10nText("unknown");
    }
    const double b = double(*sizeBytes);
    if (*sizeBytes < 1024) {
        return QString::number(*sizeBytes) + u" B"_s;
    }
    if (b < 1024.0 * 1024.0) {
        return QString::number(b / 1024.0, 'f', 1) + u" KB"_s;
    }
    if (b < 1024.0 * 1024.0 * 1024.0) {
        return QString::number(b / (1024.0 * 1024.0), 'f', 1) + u" MB"_s;
    }
    return QString::number(b / (1024.0 * 1024.0 * 1024.0), 'f', 2) + u" GB"_s;
}

QString LMStudioModel::quantizationDisplay() const
{
    if (quantization.isEmpty() || quantization == u"unknown"_s) {
        return {};
    }
    if (!bitsPerWeight) {
        return quantization;
    }
    return quantization + u" ("_s + QString::number(qRound64(*bitsPerWeight)) + u"bpw)"_s;
}

json LMStudioModel::toJson() const
{
    const auto optText = [](const std::optional<QString> &v) { return v ? json(v->toStdString()) : json(nullptr); };
    const auto optList = [](const std::optional<QStringList> &v) {
        if (!v) {
            return json(nullptr);
        }
        json list = json::array();
        for (const QString &s : *v) {
            list.push_back(s.toStdString());
        }
        return list;
    };
    json out = json::object();
    out["id"] = id.toStdString();
    out["object"] = object.toStdString();
    out["type"] = type.toStdString();
    out["publisher"] = publisher.toStdString();
    out["arch"] = arch.toStdString();
    out["compatibility_type"] = compatibilityType.toStdString();
    out["quantization"] = quantization.toStdString();
    out["state"] = state.toStdString();
    out["max_context_length"] = maxContextLength;
    out["loaded_context_length"] = loadedContextLength ? json(*loadedContextLength) : json(nullptr);
    out["size_bytes"] = sizeBytes ? json(*sizeBytes) : json(nullptr);
    out["params_string"] = optText(paramsString);
    out["capabilities"] = optList(capabilities);
    out["v1DisplayName"] = optText(v1DisplayName);
    out["format"] = optText(format);
    out["description"] = optText(description);
    out["bitsPerWeight"] = bitsPerWeight ? json(*bitsPerWeight) : json(nullptr);
    out["visionCapability"] = visionCapability ? json(*visionCapability) : json(nullptr);
    out["toolUseCapability"] = toolUseCapability ? json(*toolUseCapability) : json(nullptr);
    out["evalBatchSize"] = evalBatchSize ? json(*evalBatchSize) : json(nullptr);
    out["flashAttention"] = flashAttention ? json(*flashAttention) : json(nullptr);
    return out;
}

QString friendlySizeLabel(std::optional<qint64> bytes, std::optional<double> sizeMb)
{
    double gb = 0;
    if (bytes && *bytes >= 1) {
        gb = double(*bytes) / double(1LL << 30);
    } else if (sizeMb && *sizeMb >= 1) {
        gb = *sizeMb / 1024.0;
    } else {
        return {};
    }
    if (gb >= 0.1) {
        return QString::number(gb, 'f', gb < 10 ? 1 : 0) + u" GB"_s;
    }
    const double mb = sizeMb ? *sizeMb : double(*bytes) / double(1 << 20);
    return QString::number(qRound64(mb)) + u" MB"_s;
}
