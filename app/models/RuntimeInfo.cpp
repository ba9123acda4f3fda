/*
 * Gives a runtime record a readable label and converts it to and from JSON, writing its three keys
 * whether or not the fields hold a value.
 */
#include "RuntimeInfo.h"

#include "l10n/L10nText.h"
#include "utils/JsonSupport.h"

QString RuntimeInfo::displayName() const
{
    if (!name) return l10nText("unknown");
    static const std::pair<const char16_t *, const char16_t *> rows[] = {
        {u"metal", u"Metal (GPU)"},
        {u"cuda", u"CUDA (GPU)"},
        {u"vulkan", u"Vulkan (GPU)"},
        {u"cpu", u"CPU"},
    };
    // The first row found anywhere in the name wins, so row order matters: a name holding both
    // "cuda" and "cpu" shows as "CUDA (GPU)".
    for (const auto &[needle, shown] : rows) {
        if (name->contains(QStringView(needle))) return QString::fromUtf16(shown);
    }
    return *name;
}

nlohmann::ordered_json RuntimeInfo::toJson() const
{
    Json::Value json = Json::Value::object();
    json["name"] = Json::fromOptional(name);
    json["version"] = Json::fromOptional(version);
    json["supported_formats"] = Json::fromOptional(supported_formats);
    return json;
}

RuntimeInfo RuntimeInfo::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Runtime info");
    return RuntimeInfo{
        .name = Json::optString(json, "name"),
        .version = Json::optString(json, "version"),
        .supported_formats = Json::optStringList(json, "supported_formats"),
    };
}
