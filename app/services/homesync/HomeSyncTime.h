#pragma once

#include "utils/Timestamp.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Times inside home-sync records. They are written in UTC with a trailing "Z" so
// that two machines in different time zones compare them correctly; text without
// a zone (older peers) is still read as local time.
namespace HomeSyncTime
{

QString write(const Timestamp &time);
// Nothing when the text is not an ISO-8601 date or date-time.
std::optional<Timestamp> parse(const QString &text);
// 1970-01-01 00:00:00 UTC: what unreadable or missing times fall back to.
Timestamp epoch();

// A record's time value: missing or null gives `fallback`, text that does not
// parse gives the epoch; any other kind of value throws JsonFormatError.
Timestamp readOrEpoch(const nlohmann::ordered_json &object, const char *key);

} // namespace HomeSyncTime
