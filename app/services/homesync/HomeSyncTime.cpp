#include "services/homesync/HomeSyncTime.h"

#include "utils/JsonSupport.h"

namespace HomeSyncTime
{

QString write(const Timestamp &time)
{
    return time.toUtc().toIso8601();
}

std::optional<Timestamp> parse(const QString &text)
{
    return Timestamp::fromIso8601(text.trimmed());
}

Timestamp epoch()
{
    return Timestamp::fromMicrosecondsSinceEpoch(0, true);
}

Timestamp readOrEpoch(const nlohmann::ordered_json &object, const char *key)
{
    const Json::Value *value = Json::find(object, key);
    if (!value) return epoch();
    if (!value->is_string()) Json::failType(key, "a string", *value);
    return parse(Json::toQString(*value)).value_or(epoch());
}

} // namespace HomeSyncTime
