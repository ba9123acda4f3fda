/*
 * Splits model ids into path and quantisation, compares them with the server's status and builds
 * the body of a load request. The status check and the request both go through quantFromModelId
 * and modelPath, so they divide an id in the same way. No state is kept between calls.
 */
#include "utils/UnslothLoad.h"

#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

#include <cmath>

using json = nlohmann::ordered_json;

namespace
{

// Only a boolean false counts. A missing member or a list passes, which lets catalogModelIsLoaded
// go on to read the list.
bool loadedIsFalse(const json &status)
{
    const auto it = status.find("loaded");
    return it != status.end() && it->is_boolean() && !it->get<bool>();
}

QString textMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString UnslothLoad::apiRoot(const QString &address)
{
    QString root = address.trimmed();
    // Slashes go first, so that "host/v1//" still ends in "/v1" for the next step and becomes
    // "host".
    while (root.endsWith(u'/'))
        root.chop(1);
    if (root.endsWith(QStringLiteral("/v1"), Qt::CaseInsensitive)) root.chop(3);
    return root;
}

QString UnslothLoad::quantFromModelId(const QString &modelId)
{
    const QString id = modelId.trimmed();
    const qsizetype colon = id.lastIndexOf(u':');
    // The first test also covers -1, no colon at all. A colon followed later by a slash, as in
    // "host:80/model", is turned down in the loop below.
    if (colon <= 0 || colon == id.size() - 1) return {};
    const QString suffix = id.mid(colon + 1);
    for (const QChar c : suffix)
        if (c == u'/' || c.isSpace()) return {};
    return suffix;
}

QString UnslothLoad::modelPath(const QString &modelId)
{
    const QString id = modelId.trimmed();
    const QString quant = quantFromModelId(id);
    if (quant.isEmpty()) return id;
    // The extra 1 is the colon: "org/model:Q4_K_M" has 16 characters, less 6 and 1 leaves the 9 of
    // "org/model".
    return id.left(id.size() - quant.size() - 1).trimmed();
}

bool UnslothLoad::statusIsModel(const json &status, const QString &modelId)
{
    if (!status.is_object() || loadedIsFalse(status)) return false;
    QString loaded = textMember(status, "model_identifier");
    if (loaded.isEmpty()) loaded = textMember(status, "active_model");
    if (loaded.isEmpty()) return false;
    const QString id = modelId.trimmed();
    const QString path = modelPath(id);
    // The server may report a longer path ending in the wanted one. The added "/" keeps
    // "myorg/model" from matching "org/model".
    const bool named = loaded == id || loaded == path || (!path.isEmpty() && loaded.endsWith(u'/' + path));
    if (!named) return false;
    const QString wantedQuant = quantFromModelId(id);
    const QString loadedQuant = textMember(status, "gguf_variant");
    // The quantisation decides only when both sides name one; if either is missing, the name alone
    // is enough.
    return wantedQuant.isEmpty() || loadedQuant.isEmpty() || wantedQuant == loadedQuant;
}

std::optional<qint64> UnslothLoad::loadedContextLength(const json &status)
{
    if (!status.is_object() || loadedIsFalse(status)) return std::nullopt;
    const auto it = status.find("context_length");
    if (it == status.end() || !it->is_number()) return std::nullopt;
    const std::optional<qint64> value = Json::integerOf<qint64>(*it);
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

bool UnslothLoad::catalogModelIsLoaded(const json &status, const QString &modelId)
{
    if (!status.is_object() || loadedIsFalse(status)) return false;
    const auto loaded = status.find("loaded");
    if (loaded != status.end() && loaded->is_array()) {
        // The status is const, and operator[] on a const object requires the key to exist, hence
        // the contains() test.
        const json variant = status.contains("gguf_variant") ? status["gguf_variant"] : json();
        for (const json &entry : *loaded) {
            if (!entry.is_string()) continue;
            if (QString::fromStdString(entry.get<std::string>()) == modelId) return true;
            // Each entry is dressed as a status of its own, so that the rules of statusIsModel
            // hold for lists too.
            const json single = {{"loaded", true}, {"model_identifier", entry}, {"gguf_variant", variant}};
            if (statusIsModel(single, modelId)) return true;
        }
        // A list without a match is the final answer; "model_identifier" beside it is not
        // consulted.
        return false;
    }
    return statusIsModel(status, modelId);
}

bool UnslothLoad::connectionNeedsApiKey(const std::optional<QString> &error)
{
    if (!error || error->isEmpty()) return false;
    const QString lower = error->toLower();
    return lower.contains(QLatin1String("authentication")) || lower.contains(QLatin1String("not authenticated")) ||
           lower.contains(QLatin1String("401")) || lower.contains(QLatin1String("403"));
}

json UnslothLoad::loadBody(qint64 contextLength, const QString &modelId)
{
    json body = json::object();
    body["model_path"] = modelPath(modelId).toStdString();
    const QString variant = quantFromModelId(modelId);
    if (!variant.isEmpty()) body["gguf_variant"] = variant.toStdString();
    body["max_seq_length"] = contextLength;
    return body;
}

bool UnslothLoad::alreadyLoaded(const json &status, const QString &modelId, qint64 contextLength)
{
    // An empty optional equals no number, so a status without a usable context length never counts
    // as already loaded.
    return statusIsModel(status, modelId) && loadedContextLength(status) == contextLength;
}

QString UnslothLoad::contextKey(const QString &modelId, qint64 contextLength)
{
    return modelId + u'@' + QString::number(contextLength);
}
