/*
 * Looks for known keys in a parsed server answer, to pull out a wrapped list or to recognise an
 * options document.
 */
#include "ImageServerJson.h"

#include <nlohmann/json.hpp>

std::optional<nlohmann::ordered_json> jsonAsList(const nlohmann::ordered_json &value)
{
    if (value.is_array()) return value;
    if (!value.is_object()) return std::nullopt;
    for (const char *key : {"data", "models", "samplers", "schedulers", "upscalers", "images", "items", "result"}) {
        const auto it = value.find(key);
        // A key without an array is passed over: {"data":{},"models":[1]} yields [1].
        if (it != value.end() && it->is_array()) return *it;
    }
    return std::nullopt;
}

bool looksLikeA1111Options(const nlohmann::ordered_json &value)
{
    if (!value.is_object()) return false;
    for (const char *key : {"sd_model_checkpoint", "sd_checkpoint", "sd_vae", "CLIP_stop_at_last_layers",
                            "samples_save", "samples_format"}) {
        // One key is enough, whatever its value, null included.
        if (value.contains(key)) return true;
    }
    return false;
}
