/*
 * Converts the three token counts to and from a JSON object, using the same keys both ways.
 */
#include "TokenUsage.h"

#include "utils/JsonSupport.h"

nlohmann::ordered_json TokenUsage::toJson() const
{
    Json::Value json = Json::Value::object();
    json["prompt_tokens"] = prompt_tokens;
    json["completion_tokens"] = completion_tokens;
    json["total_tokens"] = total_tokens;
    return json;
}

TokenUsage TokenUsage::fromJson(const nlohmann::ordered_json &json)
{
    // Checked first, so the key lookups below can count on an object.
    Json::requireObject(json, "Token usage");
    return TokenUsage{
        .prompt_tokens = Json::int64(json, "prompt_tokens"),
        .completion_tokens = Json::int64(json, "completion_tokens"),
        .total_tokens = Json::int64(json, "total_tokens"),
    };
}
