/*
 * Turns a text-to-image request into JSON and reads the server's catalogue entries from JSON.
 * Missing and null fields are accepted as empty, while a field of the wrong type throws
 * ImageGenError with the names of the type and the field.
 */
#include "services/imagegen/ImageGenTypes.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// A missing key, a null and an empty string all come back as empty text, so callers can't tell
// them apart.
QString imageGenOptionalText(const ordered_json &json, const char *key, const char *what)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return {};
    if (!it->is_string()) throw ImageGenError(QStringLiteral("%1: \"%2\" is not text").arg(what, key));
    return QString::fromStdString(it->get<std::string>());
}

// find gives end() on a value that is not an object, so without this check a list or a number
// would pass as an entry with empty fields.
void requireObject(const ordered_json &json, const char *what)
{
    if (!json.is_object()) throw ImageGenError(QStringLiteral("%1: not a JSON object").arg(what));
}

} // namespace

ordered_json Txt2ImgParams::toJson() const
{
    ordered_json json{{"prompt", prompt.toStdString()},
                      {"negative_prompt", negativePrompt.toStdString()},
                      {"steps", steps},
                      {"cfg_scale", cfgScale},
                      {"width", width},
                      {"height", height},
                      {"sampler_name", samplerName.toStdString()},
                      {"seed", seed},
                      {"batch_size", batchSize},
                      {"enable_hr", enableHr},
                      {"hr_scale", hrScale},
                      {"denoising_strength", denoisingStrength},
                      {"restore_faces", restoreFaces},
                      {"tiling", tiling}};
    // Unset options are left out altogether instead of being sent as null.
    if (scheduler) json["scheduler"] = scheduler->toStdString();
    if (hrUpscaler) json["hr_upscaler"] = hrUpscaler->toStdString();
    return json;
}

SDModel SDModel::fromJson(const ordered_json &json)
{
    requireObject(json, "SDModel");
    // Called for the type check alone; the values are dropped.
    imageGenOptionalText(json, "hash", "SDModel");
    imageGenOptionalText(json, "filename", "SDModel");
    return SDModel{.title = imageGenOptionalText(json, "title", "SDModel"),
                   .modelName = imageGenOptionalText(json, "model_name", "SDModel")};
}

SDSampler SDSampler::fromJson(const ordered_json &json)
{
    requireObject(json, "SDSampler");
    SDSampler sampler{.name = imageGenOptionalText(json, "name", "SDSampler"), .aliases = {}};
    const auto aliases = json.find("aliases");
    // No list means no aliases, but a single entry that is not text rejects the whole sampler.
    if (aliases != json.end() && !aliases->is_null()) {
        if (!aliases->is_array()) throw ImageGenError(u"SDSampler: \"aliases\" is not a list"_s);
        for (const auto &alias : *aliases) {
            if (!alias.is_string()) throw ImageGenError(u"SDSampler: an alias is not text"_s);
            sampler.aliases.append(QString::fromStdString(alias.get<std::string>()));
        }
    }
    return sampler;
}

SDScheduler SDScheduler::fromJson(const ordered_json &json)
{
    requireObject(json, "SDScheduler");
    const QString name = imageGenOptionalText(json, "name", "SDScheduler");
    const auto label = json.find("label");
    // {"name": "karras"} gets the label "karras", while a label present as "" stays empty.
    const bool hasLabel = label != json.end() && !label->is_null();
    return SDScheduler{.name = name, .label = hasLabel ? imageGenOptionalText(json, "label", "SDScheduler") : name};
}
