/*
 * Writes one persona catalogue entry as JSON and reads it back, filling missing keys with
 * defaults.
 */
#include "services/homesync/HomeSyncPersonaInfo.h"

#include "services/homesync/HomeSyncTime.h"
#include "utils/JsonSupport.h"

#include <algorithm>
#include <limits>

nlohmann::ordered_json HomeSyncPersonaInfo::toJson() const
{
    Json::Value json = {{"id", id.toStdString()},
                        {"name", name.toStdString()},
                        {"updatedAt", HomeSyncTime::write(updatedAt).toStdString()},
                        {"memoryCount", memoryCount},
                        {"hasAvatar", hasAvatar}};
    // The key is left out when no colour is set, so "no colour" stays different from colour 0.
    if (color) json["color"] = *color;
    return json;
}

HomeSyncPersonaInfo HomeSyncPersonaInfo::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "persona catalogue entry");
    HomeSyncPersonaInfo info;
    info.id = Json::optString(json, "id").value_or(QString());
    info.name = Json::optString(json, "name").value_or(QString());
    info.updatedAt = HomeSyncTime::readOrEpoch(json, "updatedAt");
    if (const Json::Value *count = Json::find(json, "memoryCount")) {
        if (!count->is_number()) Json::failType("memoryCount", "a number", *count);
        // The fraction is cut off and the result held between 0 and the largest int: -3 gives 0,
        // 12.7 gives 12, and 5000000000 gives 2147483647. A number with no qint64 result counts as
        // 0.
        const std::optional<qint64> cut = Json::truncatedNumber(*count);
        info.memoryCount = int(std::clamp<qint64>(cut.value_or(0), 0, std::numeric_limits<int>::max()));
    }
    if (const std::optional<bool> avatar = Json::optBool(json, "hasAvatar")) info.hasAvatar = *avatar;
    if (const Json::Value *color = Json::find(json, "color")) {
        if (!color->is_number()) Json::failType("color", "a number", *color);
        // No fallback here: a number with no qint64 result leaves the colour unset.
        info.color = Json::truncatedNumber(*color);
    }
    return info;
}
