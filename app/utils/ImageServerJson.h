#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Readers of the loosely shaped answers of image-generation servers.

// A list as it is; for an object, the list under the first of "data", "models",
// "samplers", "schedulers", "upscalers", "images", "items", "result" that holds
// one; nothing otherwise.
std::optional<nlohmann::ordered_json> jsonAsList(const nlohmann::ordered_json &value);
// Whether the value is an AUTOMATIC1111 options document.
bool looksLikeA1111Options(const nlohmann::ordered_json &value);
