#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The server does not have the requested model.
class ModelNotFoundError
{
public:
    static bool matches(const nlohmann::ordered_json &error);
    static bool matches(const QString &text);
    static QString userMessageFor(const std::optional<QString> &modelId);
    static bool _looksLikeStaleSession(const nlohmann::ordered_json &value);
};
