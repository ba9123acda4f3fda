#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// The reply stopped at the output-token limit before an answer.
class OutputTokenLimitError
{
public:
    static bool matches(const nlohmann::ordered_json &error);
    static bool matches(const QString &text);
};
