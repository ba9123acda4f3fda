#pragma once

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

// Prompt, completion and total token counts: the "usage" object of OpenAI-style
// chat completion responses.
struct TokenUsage {
    qint64 prompt_tokens = 0;
    qint64 completion_tokens = 0;
    qint64 total_tokens = 0;

    nlohmann::ordered_json toJson() const;
    // All three keys required, any number, a fraction cut toward zero.
    static TokenUsage fromJson(const nlohmann::ordered_json &json);

    bool operator==(const TokenUsage &) const = default;
};
