#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Speed, timing and token statistics of a generated reply. The field names are
// the keys LM Studio reports at the end of a reply, so its statistics object is
// read as it comes.
struct MessageStats {
    std::optional<double> tokens_per_second{};
    std::optional<double> time_to_first_token{}; // seconds; key of older server reports
    std::optional<double> time_to_first_token_seconds{};
    std::optional<double> generation_time{};
    std::optional<QString> stop_reason{};
    std::optional<qint64> input_tokens{};
    std::optional<qint64> total_output_tokens{};
    std::optional<qint64> reasoning_output_tokens{};
    std::optional<double> model_load_time_seconds{};
    // True when the token figures were counted from stream chunks, not reported
    // by the server; written only then.
    std::optional<bool> tokens_estimated{};

    // Time to first token as whole milliseconds, "250 ms"; "N/A" when unknown.
    QString formattedTTFT() const;

    nlohmann::ordered_json toJson() const;
    // Every key may be missing or null; throws JsonFormatError on a wrong type.
    static MessageStats fromJson(const nlohmann::ordered_json &json);

    bool operator==(const MessageStats &) const = default;
};
