/*
 * Writes the file entry as a JSON object, path before data.
 */
#include "services/homesync/HomeSyncFile.h"

#include <nlohmann/json.hpp>

nlohmann::ordered_json HomeSyncFile::toJson() const
{
    return {{"path", path.toStdString()}, {"data", data.toStdString()}};
}
