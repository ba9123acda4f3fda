/*
 * Reads and writes the statistics of a reply under the same keys in both directions, and formats
 * the time to first token for display. The two time-to-first-token fields are stored separately
 * and never merged; a choice between them is made only when formatting.
 */
#include "MessageStats.h"

#include "utils/JsonSupport.h"

#include <cmath>

QString MessageStats::formattedTTFT() const
{
    // The key with the unit in its name wins when both are present, even if it holds 0; the older
    // one is used only when it is absent.
    const std::optional<double> seconds =
        time_to_first_token_seconds ? time_to_first_token_seconds : time_to_first_token;
    if (!seconds) return QStringLiteral("N/A");
    // Seconds become milliseconds before rounding, so 0.2504 shows as "250 ms" and 0.0004 as "0
    // ms".
    return QString::number(std::llround(*seconds * 1000)) + QStringLiteral(" ms");
}

nlohmann::ordered_json MessageStats::toJson() const
{
    Json::Value json = Json::Value::object();
    json["tokens_per_second"] = Json::fromOptional(tokens_per_second);
    json["time_to_first_token"] = Json::fromOptional(time_to_first_token);
    json["time_to_first_token_seconds"] = Json::fromOptional(time_to_first_token_seconds);
    json["generation_time"] = Json::fromOptional(generation_time);
    json["stop_reason"] = Json::fromOptional(stop_reason);
    json["input_tokens"] = Json::fromOptional(input_tokens);
    json["total_output_tokens"] = Json::fromOptional(total_output_tokens);
    json["reasoning_output_tokens"] = Json::fromOptional(reasoning_output_tokens);
    json["model_load_time_seconds"] = Json::fromOptional(model_load_time_seconds);
    // Unlike the keys above, this one is left out altogether when the value is absent.
    if (tokens_estimated) json["tokens_estimated"] = *tokens_estimated;
    return json;
}

MessageStats MessageStats::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Message statistics");
    // Designated initializers must follow the order in which the struct declares its fields, so a
    // new field goes at the same place in both.
    return MessageStats{
        .tokens_per_second = Json::optDouble(json, "tokens_per_second"),
        .time_to_first_token = Json::optDouble(json, "time_to_first_token"),
        .time_to_first_token_seconds = Json::optDouble(json, "time_to_first_token_seconds"),
        .generation_time = Json::optDouble(json, "generation_time"),
        .stop_reason = Json::optString(json, "stop_reason"),
        .input_tokens = Json::optInt64(json, "input_tokens"),
        .total_output_tokens = Json::optInt64(json, "total_output_tokens"),
        .reasoning_output_tokens = Json::optInt64(json, "reasoning_output_tokens"),
        .model_load_time_seconds = Json::optDouble(json, "model_load_time_seconds"),
        .tokens_estimated = Json::optBool(json, "tokens_estimated"),
    };
}
