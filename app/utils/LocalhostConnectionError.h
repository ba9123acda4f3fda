#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// "localhost" named a machine other than the one running the server.
class LocalhostConnectionError
{
public:
    static bool matches(const nlohmann::ordered_json &error, const std::optional<QString> &serverUrl = std::nullopt);
    static bool matches(const QString &text, const std::optional<QString> &serverUrl = std::nullopt);
    // localhost, 127.0.0.1, ::1, 0.0.0.0 or :: (trimmed, case ignored, brackets
    // stripped); false for an absent or empty host.
    static bool isLoopbackHost(const std::optional<QString> &host);
};
