/*
 * Builds the short display line for a reply's model and converts the record to and from JSON, with
 * every field optional.
 */
#include "ModelInfo.h"

#include "utils/JsonSupport.h"

#include <QStringList>

QString ModelInfo::displayInfo() const
{
    QStringList parts;
    // Pointers avoid copying the optionals. An absent part leaves no stray separator: arch "llama"
    // and format "gguf" without quant give "llama • gguf". A present but empty string still takes
    // a place.
    for (const std::optional<QString> *part : {&arch, &quant, &format}) {
        if (*part) parts.append(**part);
    }
    return parts.join(QStringLiteral(" • "));
}

nlohmann::ordered_json ModelInfo::toJson() const
{
    Json::Value json = Json::Value::object();
    json["arch"] = Json::fromOptional(arch);
    json["quant"] = Json::fromOptional(quant);
    json["format"] = Json::fromOptional(format);
    json["context_length"] = Json::fromOptional(context_length);
    return json;
}

ModelInfo ModelInfo::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Model info");
    return ModelInfo{
        .arch = Json::optString(json, "arch"),
        .quant = Json::optString(json, "quant"),
        .format = Json::optString(json, "format"),
        .context_length = Json::optInt64(json, "context_length"),
    };
}
