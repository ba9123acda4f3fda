#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// The prompt did not fit the model's context window.
class ContextWindowError
{
public:
    static bool matches(const nlohmann::ordered_json &error);
    static bool matches(const QString &text);
};
