#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <optional>

// Shared helpers of the failure classifiers. An error arrives as a JSON value:
// a text (an exception's message or a stored error text), a decoded map from a
// server, or null.
namespace ErrorText
{

// The error's text form: a text as it is, null as "", anything else as JSON.
QString of(const nlohmann::ordered_json &error);
// An exception's message (what(), read as UTF-8).
QString of(const std::exception &error);
// The message of a caught failure; "Unknown error" for one that is no std::exception.
QString of(const std::exception_ptr &failure);
// A message without the "Exception: " that server clients put before it, as
// screens show it.
QString withoutExceptionPrefix(const QString &text);
QString lower(const nlohmann::ordered_json &error);
// JSON decoded from text; nullopt when it does not decode.
std::optional<nlohmann::ordered_json> decode(const QString &text);
// A member of a map, or null when absent or the value is not a map.
const nlohmann::ordered_json &member(const nlohmann::ordered_json &map, const char *key);
// Text form of a member, "" when absent or null.
QString memberText(const nlohmann::ordered_json &map, const char *key);
// An exception's message without the "Exception: " prefix some layers add.
QString ofException(const std::exception &error);
bool containsAny(const QString &text, std::initializer_list<const char *> phrases);

} // namespace ErrorText
