#include "services/homesync/HomeSyncTombstone.h"

#include "services/homesync/HomeSyncTime.h"
#include "utils/JsonSupport.h"

nlohmann::ordered_json HomeSyncTombstone::toJson() const
{
    return {{"id", id.toStdString()}, {"deletedAt", HomeSyncTime::write(deletedAt).toStdString()}};
}

HomeSyncTombstone HomeSyncTombstone::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "tombstone");
    HomeSyncTombstone tombstone;
    tombstone.id = Json::string(json, "id");
    tombstone.deletedAt = HomeSyncTime::readOrEpoch(json, "deletedAt");
    return tombstone;
}
